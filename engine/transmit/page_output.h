// Page data on its way to the modem: coded lines packed for the line, DLE
// doubling, white lines and the header rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tv {

struct FaxSession;

// Starts the coded data of a page.
void StartCodedData(FaxSession& s);
// Sends coded data as it is (a page stored without line records), with
// every 0x10 doubled. Bytes the output buffer has no room for are kept and
// go first at the next call (FlushPending).
int SendCodedData(FaxSession& s, const std::vector<uint8_t>& data);
// Sends one coded line, a line record of the page or a line the engine
// coded, packed for the line with the fill the far end's minimum scan-line
// time asks for. Bytes that are no coded line go as they are, padded with
// zero bytes to the minimum bytes per line.
int SendCodedLine(FaxSession& s, const std::vector<uint8_t>& line);
// Ends the page's coded data: its last bits are filled up to a whole byte.
void EndCodedData(FaxSession& s);
// Sends what an earlier call kept; true when nothing is left waiting.
bool FlushPending(FaxSession& s);

// Sends one coded line built by the engine; adds its length (at least the
// minimum bytes per line) to the bytes transferred.
int SendEngineLine(FaxSession& s, const std::vector<uint8_t>& line);

// n blank lines as wide as the page (1728 or 2048 pixels).
int SendWhiteLines(FaxSession& s, int n);

// Expands and draws a text line (header line height 16, cover text 48);
// without a renderer nothing is drawn.
int SendTextRows(FaxSession& s, const std::string& text, int heightCode);

}  // namespace tv
