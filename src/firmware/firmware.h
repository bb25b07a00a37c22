// The firmware update subsystem's library: the image buffer the updater holds (firmware_image.h),
// the files it reads and writes (firmware_files.h over record_files.h and binary_files.h: Intel
// HEX, Motorola S-records, BIN, BI2, C export), the software info structure images carry
// (software_info.h) and the checks and patches an image gets before it is sent or saved
// (image_preparation.h). No Qt and no application wiring: the updater window, the firmware
// subsystem and the bootloader protocols include this header and keep the image and file names
// themselves.
#pragma once

#include "firmware/binary_files.h"
#include "firmware/firmware_files.h"
#include "firmware/firmware_image.h"
#include "firmware/image_preparation.h"
#include "firmware/record_files.h"
#include "firmware/software_info.h"
