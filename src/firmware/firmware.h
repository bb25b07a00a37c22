// The firmware update subsystem's library: the image buffer the updater holds (firmware_image.h),
// the files it reads and writes (firmware_files.h over record_files.h and binary_files.h: Intel
// HEX, Motorola S-records, BIN, BI2, C export), the software info structure images carry
// (software_info.h), the checks and patches an image gets before it is sent or saved
// (image_preparation.h), and the raw-CAN bootloader protocol that sends it to a device
// (raw_boot_protocol.h over flash_geometry.h; raw_boot_device.h simulates the device), and its
// CANopen variant over SDO (canopen_boot_protocol.h with the detected devices of
// canopen_boot_devices.h; canopen_boot_device.h simulates the node). No Qt and
// no application wiring: the updater window and the firmware subsystem include this header and
// keep the image, the file names and the protocol object themselves.
#pragma once

#include "firmware/binary_files.h"
#include "firmware/bootloader_mismatch.h"
#include "firmware/canopen_boot_device.h"
#include "firmware/canopen_boot_devices.h"
#include "firmware/canopen_boot_protocol.h"
#include "firmware/firmware_files.h"
#include "firmware/firmware_image.h"
#include "firmware/flash_geometry.h"
#include "firmware/image_preparation.h"
#include "firmware/raw_boot_device.h"
#include "firmware/raw_boot_protocol.h"
#include "firmware/record_files.h"
#include "firmware/software_info.h"
