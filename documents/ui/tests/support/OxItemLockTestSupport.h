#pragma once

#include "OxUCvRelationship.h"

#include <memory>

// Checks the item of the place out to the current user of its repository, as
// a check-out leaves it (uncommitted).
void OxLockForCurrentUser(const std::shared_ptr<IOxCvRelationship>& place);
