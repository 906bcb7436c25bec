// Class 1 calls through the virtual fax line against the limit the line
// allows: telvane-fax send calls spandsp's fax terminal in telvane-line, in
// real time, with a 1-page and a 3-page fax (25 text lines a page) at 14400
// and 9600 bit/s. For each call it prints
//
//   data   the page data at the line rate: each page's coded lines (EOL and
//          codes, the far end asks for no minimum scan-line time) and the
//          8 white lines on top of it;
//   call   from the start of telvane-fax to its end: the modem set-up, the
//          dial, the call and the hang-up;
//   limit  the line's answer 2 s after the dial, then T.30 as the far end
//          times it (its log, read from telvane-line --log), from its answer
//          to the end of the DCN, with Telvane's part cut to what T.30
//          mandates: the far end's own signals and answers as it logged
//          them; ours as it heard them (carrier up to carrier down), but a
//          page only as its training and its data at the line rate; between
//          a far-end signal and ours T.30's 75 ms and the line's delay both
//          ways, between two of ours T.30's 75 ms;
//   ratio  call / limit (the target is 1.10 at most).
//
//   build/release/bench/fax_call_bench [ROUNDS]   (about three minutes a round)
//
// With more than one round each call is made ROUNDS times and the spread
// of each case is printed at the end.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/transmit/line_packer.h"
#include "images/apf/apf_file.h"

namespace fs = std::filesystem;

namespace {

constexpr double kAnswerDelay = 2.0;    // telvane-line answers 2 s after the dial
constexpr int kLineDelayMs = 40;        // one way, given to telvane-line
constexpr double kT30Silence = 0.075;   // T.30: 75 ms between signals

std::string Run(const std::string& command, int& status) {
  std::string out;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  status = pclose(pipe);
  return out;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The bits of each page as the line carries them at the least: the 8
// white lines on top and the page's coded lines, packed without fill.
std::vector<uint64_t> PageBits(const std::string& apf) {
  std::string bytes = ReadAll(apf);
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  std::vector<uint64_t> pages;
  if (bytes.size() < tv::kApfFileHeaderSize) return pages;
  tv::ApfFileHeader header;
  tv::UnpackApfFileHeader(p, header);
  size_t at = header.firstPageOffset;
  for (int n = 0; n < header.pageCount && at + tv::kApfPageHeaderSize <= bytes.size(); ++n) {
    tv::ApfPageHeader page;
    tv::UnpackApfPageHeader(p + at, page);
    const int width = (page.pageFlags & tv::pfWide) ? 2048 : 1728;
    const uint8_t white[] = {0x00, 0x80, 0xB2, 0x59, 0x01, 0x00};
    tv::LinePacker packer;
    for (int i = 0; i < 8; ++i) packer.AddLine(white, sizeof white, 1728, 0);
    size_t data = at + tv::kApfPageHeaderSize;
    const size_t end = std::min(bytes.size(), data + page.dataLength);
    if (page.pageFlags & tv::pfLineRecords) {
      while (data + 2 <= end) {
        size_t length = p[data] | (p[data + 1] << 8);
        if (data + 2 + length > end) break;
        if (!packer.AddLine(p + data + 2, length, width, 0)) packer.AddBytes(p + data + 2, length);
        data += 2 + length;
      }
    } else {
      packer.AddBytes(p + data, end - data);
    }
    packer.FillToByte();
    pages.push_back(packer.BitCount());
    at = at + tv::kApfPageHeaderSize + page.dataLength;
  }
  return pages;
}

// Seconds of the day of a clock time "YYYY/MM/DD HH:MM:SS.mmm" at `at`.
bool ClockAt(const std::string& line, size_t at, double& seconds) {
  int h, m, s, ms;
  if (at + 23 > line.size() ||
      std::sscanf(line.c_str() + at + 11, "%d:%d:%d.%d", &h, &m, &s, &ms) != 4)
    return false;
  seconds = h * 3600.0 + m * 60.0 + s + ms / 1000.0;
  return true;
}

// The limit of the call from telvane-line's log (see the top of the file);
// 0 when the log does not show a whole call.
double LimitOfCall(const std::string& log, const std::vector<uint64_t>& pageBits, int bitRate) {
  std::istringstream in(log);
  std::string line;
  double answer = -1;
  double limit = kAnswerDelay;
  double lastEnd = -1;     // when the last signal ended
  bool farSpokeLast = true;
  bool ours = false;       // a signal of ours is on
  bool ourPage = false;
  std::string ourKind;     // "HDLC" or "Non-ECM"
  double ourUp = 0, trained = 0;
  size_t page = 0;
  double dayShift = 0, previous = 0;
  auto gap = [&] { return kT30Silence + (farSpokeLast ? 2 * kLineDelayMs / 1000.0 : 0); };
  while (std::getline(in, line)) {
    double t = 0;
    if (line.find("the far end answers") != std::string::npos) {
      size_t open = line.find('(');
      if (open != std::string::npos && ClockAt(line, open + 1, t)) answer = t;
      continue;
    }
    if (answer < 0 || line.find("FLOW far-end T.30 ") == std::string::npos || !ClockAt(line, 0, t))
      continue;
    if (t + dayShift < previous - 43200) dayShift += 86400;  // past midnight
    t += dayShift;
    previous = t;
    if (lastEnd < 0) {
      // The far end's answer: CED, then CSI and DIS, to the end of its sending.
      if (line.find("_TX to ") != std::string::npos) {
        limit += t - answer;
        lastEnd = t;
      }
      continue;
    }
    const bool up = line.find("signal status is Carrier up") != std::string::npos;
    const bool down = line.find("signal status is Carrier down") != std::string::npos;
    const std::string kind = line.find("Non-ECM") != std::string::npos ? "Non-ECM" : "HDLC";
    if (!ours && up) {
      ours = true;
      ourKind = kind;
      ourUp = t;
      ourPage = kind == "Non-ECM" && farSpokeLast;  // a training follows our own DCS
      trained = t;
    } else if (ours && line.find("Training succeeded") != std::string::npos) {
      trained = t;
    } else if (ours && ((down && kind == ourKind) || line.find("Rx:  DCN") != std::string::npos)) {
      double signal = t - ourUp;
      if (ourPage) {
        if (page >= pageBits.size()) return 0;
        signal = (trained - ourUp) + static_cast<double>(pageBits[page++]) / bitRate;
      }
      limit += gap() + signal;
      ours = false;
      farSpokeLast = false;
      lastEnd = t;
      if (line.find("Rx:  DCN") != std::string::npos) return page == pageBits.size() ? limit : 0;
    } else if (!ours && line.find("_TX to ") != std::string::npos) {
      limit += t - lastEnd;  // the far end's answer: its turnaround and its signal
      farSpokeLast = true;
      lastEnd = t;
    }
  }
  return 0;
}

struct Result {
  double call = 0;
  double limit = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
  fs::path build = fs::canonical("/proc/self/exe").parent_path().parent_path();
  std::string line = (build / "tools/telvane-line/telvane-line").string();
  std::string fax = (build / "tools/telvane-fax/telvane-fax").string();
  if (!fs::exists(line) || !fs::exists(fax)) {
    std::printf("fax_call_bench: telvane-line or telvane-fax is not built; skipped\n");
    return 0;
  }
  fs::path dir = fs::temp_directory_path() / ("fax-call-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir / "rx");
  std::printf("Class 1 calls through telvane-line (spandsp far end), 25 text lines a page\n");
  std::printf("%-6s %6s %9s %9s %9s %9s %7s\n", "pages", "bit/s", "bytes", "data s", "call s",
              "limit s", "ratio");
  std::map<std::pair<int, int>, std::vector<Result>> results;
  for (int round = 0; round < rounds; ++round) {
    for (int pages : {1, 3}) {
      std::string text;  // the converter starts a new page after 25 lines
      for (int p = 1; p <= pages; ++p) {
        for (int i = 1; i <= 25; ++i)
          text += "Page " + std::to_string(p) + " line " + std::to_string(i) +
                  ": the quick brown fox jumps over the lazy dog 0123456789\n";
      }
      std::ofstream(dir / "fax.txt") << text;
      std::string apf = (dir / "FAX.APF").string();
      int status = 0;
      Run(fax + " convert " + (dir / "fax.txt").string() + " -o " + apf + " --lines-per-page 25",
          status);
      std::vector<uint64_t> bits = PageBits(apf);
      uint64_t allBits = 0;
      for (uint64_t b : bits) allBits += b;
      for (int bps : {14400, 9600}) {
        std::string link = (dir / "modem").string();
        std::string out = (dir / "line.out").string();
        std::string log = (dir / "line.log").string();
        std::system((line + " --answer " + (dir / "rx").string() + " --link " + link +
                     " --delay " + std::to_string(kLineDelayMs) + " --log --timeout 600 > " + out +
                     " 2> " + log + " &")
                        .c_str());
        for (int i = 0; i < 100 && !fs::exists(link); ++i) usleep(50000);
        auto start = std::chrono::steady_clock::now();
        Run(fax + " send --port " + link + " --to 1 --bps " + std::to_string(bps) + " " + apf,
            status);
        Result r;
        r.call = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::string result;
        for (int i = 0; i < 100 && result.find("duration=") == std::string::npos; ++i) {
          result = ReadAll(out);
          if (result.find("duration=") == std::string::npos) usleep(100000);
        }
        for (int i = 0; i < 50 && fs::exists(link); ++i) usleep(100000);
        r.limit = LimitOfCall(ReadAll(log), bits, bps);
        double data = static_cast<double>(allBits) / bps;
        std::printf("%-6zu %6d %9llu %9.1f %9.1f %9.1f %7.2f%s\n", bits.size(), bps,
                    static_cast<unsigned long long>((allBits + 7) / 8), data, r.call, r.limit,
                    r.limit > 0 ? r.call / r.limit : 0.0,
                    status != 0 ? "  (call failed)" : r.limit <= 0 ? "  (no limit: log incomplete)" : "");
        std::fflush(stdout);
        if (status == 0 && r.limit > 0) results[{pages, bps}].push_back(r);
      }
    }
  }
  if (rounds > 1) {
    std::printf("\nspread over %d rounds (min .. max)\n", rounds);
    std::printf("%-6s %6s %15s %15s %13s\n", "pages", "bit/s", "call s", "limit s", "ratio");
    for (const auto& [key, list] : results) {
      auto call = std::minmax_element(list.begin(), list.end(),
                                      [](const Result& a, const Result& b) { return a.call < b.call; });
      auto limit = std::minmax_element(list.begin(), list.end(),
                                       [](const Result& a, const Result& b) { return a.limit < b.limit; });
      double low = 1e9, high = 0;
      for (const Result& r : list) {
        low = std::min(low, r.call / r.limit);
        high = std::max(high, r.call / r.limit);
      }
      std::printf("%-6d %6d %6.1f .. %5.1f %6.1f .. %5.1f %5.2f .. %4.2f\n", key.first, key.second,
                  call.first->call, call.second->call, limit.first->limit, limit.second->limit,
                  low, high);
    }
  }
  std::printf("call:  telvane-fax send from start to exit (set-up, dial, call, hang-up)\n"
              "limit: the line's answer delay and T.30 as the far end times it, with the\n"
              "       page data at the line rate and T.30's 75 ms between signals\n");
  fs::remove_all(dir);
  return 0;
}
