#include "tests/tools/ToolTestSupport.h"

#include <cstring>
#include <sstream>

#include "tools/sabun/SabunCommand.h"

using namespace testbytes;

namespace tooltest {

std::string fixture(const std::string& name) {
    return std::string(TOKIWAZA_FIXTURES_DIR) + "/" + name;
}

std::string olderFixture(const std::string& weight) {
    return fixture("TokiwazaPro-" + weight + "-1.000.otf");
}

std::string newerFixture(const std::string& weight) {
    return fixture("TokiwazaPro-" + weight + "-1.100.otf");
}

CommandResult runCommand(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    CommandResult result;
    result.exitCode = SabunCommand::run(args, out, err);
    result.out = out.str();
    result.err = err.str();
    return result;
}

namespace {

// The name table with the string slots of its name ID 13 records zeroed.
Bytes withoutSerials(Bytes name) {
    const uint16_t count = get16(name, 2);
    const uint16_t storage = get16(name, 4);
    for (size_t j = 0; j < count; ++j) {
        const size_t rec = 6 + 12 * j;
        if (get16(name, rec + 6) == 13) {
            const size_t start = size_t{storage} + get16(name, rec + 10);
            std::memset(name.data() + start, 0, get16(name, rec + 8));
        }
    }
    return name;
}

}  // namespace

std::string compareRevised(const Bytes& revised, const Bytes& newer) {
    std::ostringstream why;
    if (revised.size() != newer.size()) {
        why << "length " << revised.size() << " != " << newer.size() << "; ";
        return why.str();
    }
    if (!std::equal(revised.begin(), revised.begin() + 12, newer.begin())) {
        why << "sfnt header differs; ";
    }
    const uint16_t n = get16(newer, 4);
    for (size_t i = 0; i < n; ++i) {
        const size_t at = 12 + 16 * i;
        const std::string tag(reinterpret_cast<const char*>(newer.data()) + at, 4);
        const uint32_t offset = get32(newer, at + 8);
        const uint32_t length = get32(newer, at + 12);
        if (std::memcmp(revised.data() + at, newer.data() + at, 4) != 0 ||
            get32(revised, at + 8) != offset || get32(revised, at + 12) != length) {
            why << "directory entry " << i << " differs; ";
            continue;
        }
        Bytes a(revised.begin() + offset, revised.begin() + offset + length);
        Bytes b(newer.begin() + offset, newer.begin() + offset + length);
        if (tag == "head") {
            // The head checksum counts checkSumAdjustment as 0.
            std::memset(a.data() + 8, 0, 4);
            std::memset(b.data() + 8, 0, 4);
        }
        if (checksum(a.data(), a.size()) != get32(revised, at + 4)) {
            why << tag << " checksum wrong; ";
        }
        if (tag == "name") {
            a = withoutSerials(a);
            b = withoutSerials(b);
        }
        if (a != b) {
            why << tag << " differs; ";
        }
    }
    if (checksum(revised.data(), revised.size()) != 0xB1B0AFBA) {
        why << "whole-font sum wrong; ";
    }
    return why.str();
}

}  // namespace tooltest
