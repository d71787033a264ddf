// Records the progress reports of an engine operation and can ask it to
// stop at one step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ProgressRecorder {
    struct Report {
        int32_t overall;
        int32_t step;
        std::string message1;
        std::string message2;
    };
    std::vector<Report> reports;
    int32_t stopAt = -1;

    static bool callback(int32_t overall, int32_t step, const std::string& m1,
                         const std::string& m2, void* userData) {
        auto* self = static_cast<ProgressRecorder*>(userData);
        self->reports.push_back({overall, step, m1, m2});
        return step == self->stopAt;
    }

    std::vector<int32_t> steps() const {
        std::vector<int32_t> out;
        for (const Report& r : reports) {
            out.push_back(r.step);
        }
        return out;
    }
};
