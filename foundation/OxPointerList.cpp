/*
 * Throws EListError for the failed index, count, capacity, duplicate and sorted-mode checks of the
 * lists; none of these functions returns, so a caller needs no return statement after the call.
 */
#include "OxPointerList.h"

void OxRaiseListIndexError(int index)
{
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

void OxRaiseListCountError(int count)
{
    throw EListError(QStringLiteral("List count out of bounds (%1)").arg(count));
}

void OxRaiseListCapacityError(int capacity)
{
    throw EListError(QStringLiteral("List capacity out of bounds (%1)").arg(capacity));
}

void OxRaiseDuplicateError()
{
    throw EListError(QStringLiteral("List does not allow duplicates"));
}

void OxRaiseSortedListError()
{
    throw EListError(QStringLiteral("Operation not allowed on sorted list"));
}
