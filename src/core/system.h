#pragma once
// Sets up every component of the console in a fixed order, drives the machine one video
// frame at a time on the scheduler, and tears the components down again.

#include <cstdint>

#include "core/machine_config.h"

namespace System {

void initialize(const MachineConfig& config);
void run_frame();
const uint16_t* get_framebuffer();
void shutdown();

} // namespace System
