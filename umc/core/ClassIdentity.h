#pragma once
// Class identity of the media framework: every class names itself and answers whether an
// object is of a named class or a descendant, without the language's RTTI. Parameter and
// data objects travel as base pointers and are recovered through DynamicCast.
#include <cstring>

namespace UMC {

// The address of a class's static GetClassName is that class's identity.
using ClassIdentity = const char* (*)();

namespace detail {
inline bool SameName(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }
} // namespace detail

} // namespace UMC

// For a class at the root of a chain: declares the two virtual tests first in the table.
#define UMC_ROOT_CLASS(Class)                                                              \
public:                                                                                    \
    static const char* GetClassName() { return #Class; }                                   \
    virtual bool TryCast(::UMC::ClassIdentity id) const { return id == &Class::GetClassName; } \
    virtual bool TryCastByName(::UMC::ClassIdentity id) const                              \
    {                                                                                      \
        return id && ::UMC::detail::SameName(id(), #Class);                                \
    }

// For a class derived from another framework class: walks up to the parent.
#define UMC_DERIVED_CLASS(Class, Parent)                                                   \
public:                                                                                    \
    static const char* GetClassName() { return #Class; }                                   \
    bool TryCast(::UMC::ClassIdentity id) const override                                   \
    {                                                                                      \
        return id == &Class::GetClassName || Parent::TryCast(id);                          \
    }                                                                                      \
    bool TryCastByName(::UMC::ClassIdentity id) const override                             \
    {                                                                                      \
        return id && (::UMC::detail::SameName(id(), #Class) || Parent::TryCastByName(id)); \
    }

namespace UMC {

// The object as a T when its identity (or, failing that, its name chain) accepts T.
template <class T, class From>
T* DynamicCast(From* p)
{
    if (!p)
        return nullptr;
    if (p->TryCast(&T::GetClassName) || p->TryCastByName(&T::GetClassName))
        return static_cast<T*>(p);
    return nullptr;
}

template <class T, class From>
const T* DynamicCast(const From* p)
{
    if (!p)
        return nullptr;
    if (p->TryCast(&T::GetClassName) || p->TryCastByName(&T::GetClassName))
        return static_cast<const T*>(p);
    return nullptr;
}

} // namespace UMC
