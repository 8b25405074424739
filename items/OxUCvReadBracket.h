// One read transaction over a run of reads of a session.
#pragma once

#include "OxUCvRepository.h"

#include <memory>

// SessionCtl option a repository may answer: input one byte, 1 to hold one
// read transaction for the session's following reads, 0 to end the hold.
// Holds nest; the transaction ends with the last. A write of the session
// while held ends the read transaction first, and later reads take their
// own again. A repository that does not offer it answers reInvalidOperation.
constexpr qint32 scHoldReadTransaction = 5;

// Without the option, each read takes and releases its own transaction,
// which for many small reads costs more than the reads.
class TOxReadBracket {
public:
    TOxReadBracket(std::shared_ptr<IOxCvRepository> repository, qint32 session)
        : FRepository(std::move(repository))
        , FSession(session)
    {
        FHeld = FRepository && Hold(1) == reOk;
    }
    ~TOxReadBracket()
    {
        if (FHeld)
            Hold(0);
    }
    TOxReadBracket(const TOxReadBracket&) = delete;
    TOxReadBracket& operator=(const TOxReadBracket&) = delete;

    bool Held() const { return FHeld; }

private:
    qint32 Hold(quint8 on) noexcept
    {
        try {
            qint32 outSize = 0;
            return FRepository->SessionCtl(FSession, scHoldReadTransaction, &on, 1, nullptr, outSize);
        } catch (...) {
            // A session gone meanwhile has no transaction left to end.
            return reSystemError;
        }
    }

    std::shared_ptr<IOxCvRepository> FRepository;
    qint32 FSession = 0;
    bool FHeld = false;
};
