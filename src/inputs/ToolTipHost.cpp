#include "inputs/ToolTipHost.h"

namespace vantorel {

namespace {
ToolTipHost* g_host = nullptr;
} // namespace

void SetToolTipHost(ToolTipHost* host) {
    g_host = host;
}
ToolTipHost* GetToolTipHost() {
    return g_host;
}

} // namespace vantorel
