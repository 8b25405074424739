#pragma once

#include "OxUCvRepository.h"

#include <memory>

// Where the local agents hand their deferred side effects: index requests go
// to the one index service of the process, keyword quick-file modifications
// to the agent's own quick-file controller. Each takes its entries from any
// thread.

class IOxIndexRequestReceiver {
public:
    virtual ~IOxIndexRequestReceiver() = default;
    virtual void PostRequest(const TOxIndexServiceReq& request) = 0;
    virtual qint32 GetNumPendingRequests() = 0;
    // A receiver that serves the requests from each repository's own table
    // (the index service): the agent stores every request in the transaction
    // of the rows that cause it, so a crash after the commit loses none, and
    // after the commit only tells the receiver that there are new ones.
    virtual bool ServesStoredRequests() const { return false; }
    virtual void RequestsStored(const QString& repositoryId) { (void)repositoryId; }
    // Request texts are cut to this many characters.
    virtual qint32 GetMaxRequestText() const { return 0x7fffffff; }
};

class IOxKIQFModificationReceiver {
public:
    virtual ~IOxKIQFModificationReceiver() = default;
    virtual void AddModification(const TOxKIQFModification& modification) = 0;
    // As for index requests: the quick-file controller reads its work from
    // the KIQFModifications table, written in the keyword rows' transaction.
    virtual bool ReadsStoredModifications() const { return false; }
    virtual void ModificationsStored() { }
};

// A write that failed because the disk is full (code 2, as every engine
// error): work that can wait keeps it and tries again later.
class EOxRepositoryDiskFull : public EOxRepositoryException {
public:
    using EOxRepositoryException::EOxRepositoryException;
};

// The index service registers itself here while it runs and clears the entry
// when it stops; without one, index requests are dropped.
void SetIndexRequestReceiver(std::shared_ptr<IOxIndexRequestReceiver> receiver);
std::shared_ptr<IOxIndexRequestReceiver> GetIndexRequestReceiver();
