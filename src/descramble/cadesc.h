#pragma once
// CA descriptors of the programs a CAM or the output SI carries: the CA_PID
// of each pointed at the PID its ECM takes in the output.
#include "core/types.h"

struct TSParam_st;
struct IndexList_st;

// Every CA descriptor (tag 0x09) of the loop whose CA_system_ID and CA_PID
// equal a listed ECM record's CA system id and source PID gets that record's
// output PID (reserved bits 1); the loop length does not change. The number
// of CA descriptors seen; 0 after a log for a missing argument.
u8 TSP_ModifyCaDescriptors(u8 *loop, u16 length, TSParam_st *store, const IndexList_st *ecms);
