#pragma once
// An element type that records its destruction, for the ownership tests.
#include <mutex>
#include <vector>

struct Tracked {
    explicit Tracked(int id, std::vector<int>* log) : id(id), log(log) {}
    virtual ~Tracked()
    {
        if (log)
            log->push_back(id);
    }
    int id;
    std::vector<int>* log;
};
