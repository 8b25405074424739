#pragma once

// While one lives, the commits that CommitContextUpdates and
// CommitReposUpdates (OxUMCComProcsLookup) are asked for on this thread
// leave everything pending: a caller that builds an item through creation
// routines that commit in steps (an item, then its content, then each
// attachment) commits the whole of it once, as one transaction per
// repository, after End (or discards it). Nests.
class TOxHeldCommits {
public:
    TOxHeldCommits();
    ~TOxHeldCommits();
    TOxHeldCommits(const TOxHeldCommits&) = delete;
    TOxHeldCommits& operator=(const TOxHeldCommits&) = delete;
    // Lets commits through again before the object goes.
    void End();
    static bool Held();

private:
    bool FEnded = false;
};
