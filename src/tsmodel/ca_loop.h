#pragma once
// Edits of the CA descriptors in a descriptor loop of the output model's
// records: pointing them at the PIDs the ECMs take, removing them, adding one.
// Used by the CAM output builders and by the output SI's PMT builders.
#include "core/types.h"

struct TSParam_st;
struct IndexList_st;

constexpr u8 TSP_CA_DESC_TAG = 0x09;
constexpr u8 TSP_CA_DESC_LEN = 6;

// Every CA descriptor (tag 0x09) of the loop whose CA_system_ID and CA_PID
// equal a listed ECM record's CA system id and source PID gets that record's
// output PID (reserved bits 1); the loop length does not change. The number
// of CA descriptors seen; 0 after a log for a missing argument.
u8 TSP_ModifyCaDescriptors(u8 *loop, u16 length, TSParam_st *store, const IndexList_st *ecms);
// Removes every CA descriptor of the loop; 0, 2050 for a missing argument.
u32 TSP_DelAllCaDescriptors(u8 *loop, u16 *length);
// Appends one CA descriptor while the loop stays within 188 bytes; 0, 2051
// when it would not, 2050 for a missing argument.
u32 TSP_AddCaDescriptor2ProgInfo(u16 caSystemId, u16 caPid, u8 *loop, u16 *length);
// Removes every CA descriptor naming the PID from the loop, in place.
u32 TSP_DelCaDescriptors_CAM(u8 *aru8Descriptors, u16 *pu16Len, u16 u16CaPID);
