#pragma once

// The card reader library's six functions, as the program calls them. The program never links
// them: Rud3Library loads the maker's library (or our simulated one) at run time. The
// prototypes are here so that a library we build ourselves is checked against the same types.

#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define KALM_RUD3_CALL __cdecl
#else
#define KALM_RUD3_CALL
#endif

extern "C" {

// Every function returns a status: 0 on success, one of kalm::rud3::Status otherwise.
int32_t KALM_RUD3_CALL rud3GetDeviceCount(uint32_t* count, uint16_t reserved);
// Fills `description` (kalm::rud3::DescriptionSize bytes) with the text that names reader `index`.
int32_t KALM_RUD3_CALL rud3GetSerialNumber(uint32_t index, uint16_t reserved, char* description);
int32_t KALM_RUD3_CALL rud3Open(uint32_t* device, const char* description);
int32_t KALM_RUD3_CALL rud3Write(uint32_t* device, const uint8_t* data, uint32_t length, uint32_t reserved1,
                                 uint32_t reserved2);
int32_t KALM_RUD3_CALL rud3Read(uint32_t* device, uint8_t* buffer, uint32_t size, uint32_t* received,
                                uint32_t reserved);
int32_t KALM_RUD3_CALL rud3Close(uint32_t* device);

typedef int32_t(KALM_RUD3_CALL* Rud3GetDeviceCountFn)(uint32_t*, uint16_t);
typedef int32_t(KALM_RUD3_CALL* Rud3GetSerialNumberFn)(uint32_t, uint16_t, char*);
typedef int32_t(KALM_RUD3_CALL* Rud3OpenFn)(uint32_t*, const char*);
typedef int32_t(KALM_RUD3_CALL* Rud3WriteFn)(uint32_t*, const uint8_t*, uint32_t, uint32_t, uint32_t);
typedef int32_t(KALM_RUD3_CALL* Rud3ReadFn)(uint32_t*, uint8_t*, uint32_t, uint32_t*, uint32_t);
typedef int32_t(KALM_RUD3_CALL* Rud3CloseFn)(uint32_t*);

} // extern "C"

namespace kalm::rud3 {

enum Status : int32_t {
    Ok = 0,
    Error = 1,
    DeviceNotFound = 2,
    DeviceCannotOpen = 4,
    InvalidBufferSize = 5,
    EpsoError = 6,
    UsbHidError = 7,
    Timeout = 8,
    CardNotFound = 9,
    DeviceCannotClose = 10,
    WriteError = 11,
    ReadError = 12,
};

// Room for a reader's description, as the library expects it.
constexpr int DescriptionSize = 126;

// The read command: SOH, "S00A1", STX, ETX, "#", LF.
constexpr uint8_t ReadCommand[10] = {0x01, 0x53, 0x30, 0x30, 0x41, 0x31, 0x02, 0x03, 0x23, 0x0A};

// A reply that carries a card: 26 bytes, the card number in 16 characters from byte 9 (offset 8).
constexpr uint32_t ReplyLength = 26;
constexpr int CardOffset = 8;
constexpr int CardLength = 16;

} // namespace kalm::rud3
