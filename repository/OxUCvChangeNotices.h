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
};

class IOxKIQFModificationReceiver {
public:
    virtual ~IOxKIQFModificationReceiver() = default;
    virtual void AddModification(const TOxKIQFModification& modification) = 0;
};

// The index service registers itself here while it runs and clears the entry
// when it stops; without one, index requests are dropped.
void SetIndexRequestReceiver(std::shared_ptr<IOxIndexRequestReceiver> receiver);
std::shared_ptr<IOxIndexRequestReceiver> GetIndexRequestReceiver();
