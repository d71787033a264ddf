// The payload decoders of the privileged helper's protocol on any bytes: the
// first byte picks the frame type, the rest is its payload. What decodes
// must encode back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "discovery/HelperProtocol.h"

namespace {

void expectSame(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a != b) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::vector<uint8_t> payload(data + 1, data + size);
    // The payload of a frame is never longer than its type's limit.
    if (payload.size() > HelperProtocol::payloadLimit(data[0])) {
        return 0;
    }
    switch (data[0]) {
        case HelperProtocol::kHello:
            if (HelperProtocol::decodeHello(payload)) {
                expectSame(HelperProtocol::encodeHello(), payload);
            }
            break;
        case HelperProtocol::kPaths: {
            std::vector<std::string> paths;
            if (HelperProtocol::decodePaths(payload, paths)) {
                std::vector<uint8_t> again;
                if (!HelperProtocol::encodePaths(paths, again)) {
                    std::abort();
                }
                expectSame(again, payload);
            }
            break;
        }
        case HelperProtocol::kReport: {
            HelperProtocol::Report report;
            if (HelperProtocol::decodeReport(payload, report)) {
                expectSame(HelperProtocol::encodeReport(report), payload);
            }
            break;
        }
        case HelperProtocol::kAnswer: {
            bool bStop = false;
            if (HelperProtocol::decodeAnswer(payload, bStop)) {
                expectSame(HelperProtocol::encodeAnswer(bStop), payload);
            }
            break;
        }
        case HelperProtocol::kDone: {
            HelperProtocol::Result result;
            if (HelperProtocol::decodeResult(payload, result)) {
                expectSame(HelperProtocol::encodeResult(result), payload);
            }
            break;
        }
        default:
            break;
    }
    return 0;
}
