/*
 * Flushes the C++ streams before the C ones, since std::_Exit may drop buffered output.
 */
#include "app/core/process_exit.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace app {

void end_process(int status) {
    std::cout.flush();
    std::cerr.flush();
    std::clog.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace app
