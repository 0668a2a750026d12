/*
 * Destroys the user, group, person and profile records by resetting their owned lists in a set
 * order, ahead of the implicit member destruction.
 */
#include "lib/periphery/UserRecords.h"

template class TtsTypedList<TUser>;
template class TtsTypedList<TUserGroup>;
template class TtsTypedList<TPerson>;
template class TtsTypedList<TProfile>;

TUser::~TUser() { rights.reset(); }

TUserGroup::~TUserGroup()
{
    members.reset();    // [1]
    lists[7].reset();   // [2]
    items.reset();      // [3]
    lists[4].reset();   // [4]
    lists[3].reset();   // [5]
    lists[2].reset();   // [6]
    lists[1].reset();   // [7]
    lists[0].reset();   // [8]
    lists[5].reset();   // [9]
    lists[6].reset();   // [10]
}

TPerson::~TPerson()
{
    // Reverse declaration order would free plates before faces; here faces go first.
    groups.reset();
    faces.reset();
    plates.reset();
}

TProfile::~TProfile() { settings.reset(); }
