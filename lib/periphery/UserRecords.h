#pragma once
// Users, user groups, persons and profiles.
#include <memory>

#include "lib/containers/TypedList.h"
#include "lib/periphery/DVSettings.h"

class TUser : public TObject {
public:
    ~TUser() override;
    AnsiString name, fullName, password, email, phone;
    std::unique_ptr<TStringList> rights;
    AnsiString group, language, lastLogin, comment;
};

struct TUserGroupItem {
    AnsiString name;
    int32_t rights = 0;
};
using TUserGroupItemList = TTypedList<TUserGroupItem>;

class TUserGroup {
public:
    // The member list first, then the owned lists in the order their comments give.
    virtual ~TUserGroup();
    AnsiString name;
    std::unique_ptr<TStringList> lists[8];        // released 8th, 7th, 6th, 5th, 4th, 9th, 10th, 2nd
    std::unique_ptr<TUserGroupItemList> items;    // released 3rd
    AnsiString description;
    std::unique_ptr<TStringList> members;         // released 1st
};

class TPerson : public TObject {
public:
    ~TPerson() override;
    AnsiString firstName, lastName, company;
    std::unique_ptr<TStringList> faces, plates, groups;   // released 2nd, 3rd, 1st
    AnsiString comment;
};

class TProfile : public TObject {
public:
    ~TProfile() override;
    AnsiString name;
    std::unique_ptr<TProcessSettingsList> settings;
    AnsiString description;
};
