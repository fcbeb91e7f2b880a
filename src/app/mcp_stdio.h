// The MCP server loop on a pair of streams: one JSON-RPC message (or batch) per line in, one
// compact JSON answer per line out. Runs on the calling thread until the input ends or a
// read, decode or write fails (logged); always answers exit status 0.
#pragma once

#include <cstdio>

namespace tr::app {

// Reads `in` line by line and writes answers to `out`, flushing after each. Holds both
// streams' locks while it runs. Ignores SIGPIPE for the process so a client that goes away
// ends the loop with a logged write failure instead of killing the program.
int run_mcp_stdio(std::FILE* in, std::FILE* out);

}  // namespace tr::app
