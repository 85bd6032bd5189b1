// Marks the platform calls that the simulated appliance's libraries export; everything else in them
// is built with hidden visibility.
#pragma once

#define QUAV_SIM_EXPORT __attribute__((visibility("default")))
