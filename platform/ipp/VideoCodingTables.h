#pragma once
// Tables of the MPEG-4 Part 2 / H.263 texture and motion coding: coefficient VLCs, scans,
// default quantiser matrices, the motion vector difference VLC.
#include "platform/ipp/Core.h"

// One entry of a run-level VLC lookup over 12 bits.
struct IppRunLevelEntry {
    Ipp8u last;
    Ipp8u run;
    Ipp8u level;
    Ipp8u length; // 0: no code; the escape has run 255
};

enum IppCoefTable { ippCoefInter = 0, ippCoefIntra = 1 };

// 4096-entry lookups indexed by the next 12 bits.
const IppRunLevelEntry* ippCoefLookup(IppCoefTable table);
// Largest level for (last, run) and largest run for (last, level); 0 when none.
int ippCoefMaxLevel(IppCoefTable table, int last, int run);
int ippCoefMaxRun(IppCoefTable table, int last, int level);

extern const Ipp8u ippZigzagScan[64];
extern const Ipp8u ippAlternateHorizontalScan[64];
extern const Ipp8u ippAlternateVerticalScan[64];
extern const Ipp8u ippDefaultIntraMatrix[64];
extern const Ipp8u ippDefaultInterMatrix[64];

// The scan of a scan code: 0 zigzag, 1 alternate vertical, 2 alternate horizontal.
const Ipp8u* ippScanOrder(int scan);

// One entry of the motion vector difference VLC lookup over 12 bits: the magnitude 0..32
// of the code without its sign bit, -1 where no code starts.
struct IppMvdEntry {
    Ipp8s magnitude;
    Ipp8u length;
};

// 4096-entry lookup indexed by the next 12 bits (MPEG-4 motion_code, H.263 MVD).
const IppMvdEntry* ippMvdLookup();
