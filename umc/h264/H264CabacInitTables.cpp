// CABAC context initialisation values. The values of the standard's initialisation tables are not
// filled in yet: until they are, every pair is (0, 0) and CabacInitTablesComplete() is false, so
// CABAC slices are refused rather than decoded with wrong contexts.
#include "umc/h264/H264CabacInitTables.h"

namespace UMC {

const CabacInitValue kCabacInitI[kCabacContextCount] = {};
const CabacInitValue kCabacInitPB[3][kCabacContextCount] = {};

bool CabacInitTablesComplete() { return false; }

} // namespace UMC
