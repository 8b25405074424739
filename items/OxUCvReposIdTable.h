#pragma once

#include <QString>

#include <vector>

// A notice queue names the repository of each id by its position in a small
// table, since nearly every notice names the same repository: the position of
// the id, added when missing; -1 when the table is full (a position is kept
// in a byte). A null id and an empty one keep their own positions, so that a
// notice made again from the table names its ids as they were given.
int OxInternReposId(std::vector<QString>& table, const QString& reposId);
