#pragma once

#include "OxUCvEmailItem.h"
#include "OxUCvFileItem.h"
#include "OxUCvFolderItem.h"
#include "OxUCvNoteItem.h"
#include "OxUCvRepositoryItems.h"
#include "OxUCvTrashRelationship.h"
#include "support/MemRepositoryFixture.h"

// The item, relationship and extension classes the program registers, and
// the plain test classes for the types whose own classes live elsewhere.
inline void OxFuzzRegisterClasses()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    RegisterCvFolderItemClass();
    RegisterCvFileItemClass();
    RegisterCvNoteItemClass();
    RegisterCvEmailItemClass();
    RegisterCvRepositoryItemClasses();
    RegisterCvTrashRelationshipClass();
    for (int type = 0; type < 256; ++type)
        RegisterMemTestItemClass(quint8(type));
    for (int type = 0; type <= 5; ++type)
        RegisterMemTestExtnClass(quint8(type));
}
