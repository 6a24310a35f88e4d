/*
 * Keeps one process-wide counter query behind static functions. Ensure creates it on first use,
 * reading below the default root and using the user's drive map; Current only peeks;
 * CollectCurrent samples it once per refresh; FreeCurrent drops it. A clock set through SetClock
 * stamps only the collections that CollectCurrent makes, and the member functions forward to the
 * owned query.
 */
#include "collectors/PerfmonClassServer.h"

namespace vantorel {

namespace {
std::unique_ptr<TPerfmonClassServer> g_server;
std::function<double()> g_clock;
} // namespace

TPerfmonClassServer::TPerfmonClassServer(ProcFs fs) : query_(std::move(fs)) {}

TPerfmonClassServer::~TPerfmonClassServer() = default;

TPerfmonClassServer* TPerfmonClassServer::Current() {
    return g_server.get();
}

TPerfmonClassServer& TPerfmonClassServer::Ensure() {
    if (!g_server) {
        g_server = std::make_unique<TPerfmonClassServer>(ProcFs(ProcFs::DefaultRoot()));
        g_server->query_.SetDriveMap(DriveMap::FromUserSettings());
    }
    return *g_server;
}

void TPerfmonClassServer::FreeCurrent() {
    g_server.reset();
}

void TPerfmonClassServer::CollectCurrent() {
    if (!g_server) return;
    // An empty function object counts as no clock, so SetClock(nullptr) falls back to the query's
    // steady-clock Collect.
    if (g_clock)
        g_server->Collect(g_clock());
    else
        g_server->Collect();
}

void TPerfmonClassServer::SetClock(std::function<double()> clock) {
    g_clock = std::move(clock);
}

PerfQuery::Handle TPerfmonClassServer::AddCounter(const std::string& path) {
    // Normalising first lets a path that names this computer, or has no machine part, pass the
    // query's local-machine check.
    return query_.AddCounter(NormaliseCounterMachine(path, query_.ComputerName()));
}

void TPerfmonClassServer::RemoveCounter(PerfQuery::Handle handle) {
    query_.RemoveCounter(handle);
}

void TPerfmonClassServer::Collect() {
    query_.Collect();
}

void TPerfmonClassServer::Collect(double nowSeconds) {
    query_.Collect(nowSeconds);
}

} // namespace vantorel
