/*
 * Keeps one process-wide provider and calls it anew for each request.
 */
#include "engine/UpdateSourceLookup.h"

#include <atomic>

namespace {
std::atomic<UpdateSourceLookup::Provider> gProvider{nullptr};
}

void UpdateSourceLookup::setProvider(Provider provider) {
    gProvider.store(provider, std::memory_order_release);
}

const UpdateSourceLookup* UpdateSourceLookup::current() {
    // Pairs with the release store, making the installing thread's earlier writes visible here.
    const Provider provider = gProvider.load(std::memory_order_acquire);
    return provider != nullptr ? provider() : nullptr;
}
