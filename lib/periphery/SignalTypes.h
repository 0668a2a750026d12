/*
 * Gives each signal kind a fixed one-byte number and declares the lookup from a name to that
 * number. CreateSignalTypeMap returns a whole table by value, and SignalTypeMap is the shared
 * constant one that the rest of the program reads.
 */
#pragma once
// The library's signal (event) kinds and the process-wide table from a kind's text name to
// its value. The table is built before main runs and is constant afterwards.
#include <cstdint>
#include <map>
#include <string>

// Every value is written out, so adding a kind does not shift the others. The numbering has gaps
// at 20 to 23, 49 to 50, 75 to 76 and 79; a number cast to this type therefore need not have a
// name.
enum TSignalType : uint8_t {
    stAlarmInput1 = 0, stAlarmInput2 = 1, stAlarmInput3 = 2, stAlarmInput4 = 3,
    stConnectionLost = 4, stMotion = 5,
    stQuorvinRule1 = 6, stQuorvinRule2 = 7, stQuorvinRule3 = 8, stQuorvinRule4 = 9, stQuorvinRule5 = 10,
    stKorvelCameraAngleChange = 11, stKorvelSceneLoss = 12, stKorvelCameraAngleChangeRef = 13,
    stKorvelSceneLossRef = 14, stMivexMatch = 15, stReconnect = 16, stMivexFaceFound = 17,
    stTavuLicensePlateFound = 18, stTavuMatch = 19,
    stGrelkSelChan = 24, stGrelkSecMode = 25,
    stUserEvent = 26, stUserEvent1 = 27, stUserEvent2 = 28, stUserEvent3 = 29, stUserEvent4 = 30, stUserEvent5 = 31,
    stPOSNozzleOut = 32, stPOSNozzleIn = 33, stPOSFillingStarted = 34,
    stEventId = 35, stEventType = 36, stEventDescription = 37, stEventValue = 38, stEventTime = 39,
    stDeviceId = 40, stDeviceDescription = 41,
    stLumoNotClosedGracefully = 42, stNoRecording = 43, stXMLKeepAlive = 44, stCameraBlocked = 45,
    stCameraNormal = 46, stStateRequest = 47, stServerConnectionLost = 48,
    stVideoLost = 51, stVideoRestored = 52, stSystemEvent = 53,
    stUserDefined1 = 54, stUserDefined2 = 55, stUserDefined3 = 56, stUserDefined4 = 57, stUserDefined5 = 58,
    stUserDefined6 = 59, stUserDefined7 = 60, stUserDefined8 = 61, stUserDefined9 = 62,
    stSystemStateOk = 63, stSystemStateError = 64, stServerId = 65, stServerDescription = 66,
    stReRecording = 67, stAlarmInputHigh = 68, stAlarmInputLow = 69, stGenericEvent = 70,
    stOrvantaEvent = 71, stUserButtonClick = 72, stUserButtonDblClick = 73, stSystemFailover = 74,
    stOperatorEvent = 77, stTraficonEvent = 78, stRegionClick = 80,
    // The largest value a uint8_t can hold, well away from the last real kind, 80.
    stNone = 0xFF,
};

// Names compare bytewise (case-sensitive).
using TSignalTypeMap = std::map<std::string, TSignalType>;

TSignalTypeMap CreateSignalTypeMap();

// Being const, it has no operator[]; look names up with find, which also shows when a name is
// absent. Initializers of globals in other source files must not use it, as their order relative
// to this one is not fixed.
extern const TSignalTypeMap SignalTypeMap;
