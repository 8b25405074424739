#pragma once

#include <QtGlobal>

// Background work (the indexer) backs off while the foreground waits for a
// database lock. The waits of connections used on a thread marked as a
// background one are not the foreground's.

// Marks the calling thread for the rest of its life.
void OxSqliteMarkThreadBackground();
// Milliseconds since a connection on a foreground thread of this process
// last waited for another connection's lock; a large number when none ever
// did.
qint64 OxSqliteMsecsSinceForegroundLockWait();
