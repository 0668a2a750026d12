#pragma once
// The class library's exception hierarchy: every error the system raises is an Exception
// carrying its message text.
#include <exception>

#include "platform/vcl/AnsiString.h"

class Exception : public std::exception {
public:
    explicit Exception(const AnsiString& message) : Message(message) {}
    const char* what() const noexcept override { return Message.c_str(); }
    AnsiString Message;
};

#define LUMO_DECLARE_EXCEPTION(Name, Base)                              \
    class Name : public Base {                                          \
    public:                                                             \
        using Base::Base;                                               \
    }

LUMO_DECLARE_EXCEPTION(EListError, Exception);
LUMO_DECLARE_EXCEPTION(EConvertError, Exception);
LUMO_DECLARE_EXCEPTION(EOutOfMemory, Exception);
LUMO_DECLARE_EXCEPTION(EStreamError, Exception);
LUMO_DECLARE_EXCEPTION(EFCreateError, EStreamError);
LUMO_DECLARE_EXCEPTION(EFOpenError, EStreamError);
LUMO_DECLARE_EXCEPTION(EReadError, EStreamError);
LUMO_DECLARE_EXCEPTION(EWriteError, EStreamError);
LUMO_DECLARE_EXCEPTION(EThread, Exception);
