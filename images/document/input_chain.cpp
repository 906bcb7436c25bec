/*
 * Joins several prepared input cores into one input whose pages are numbered across all inputs and
 * filtered by a PageSelection. Inputs are opened one at a time as the previous one ends; pages not
 * picked are read through and discarded, and reading stops once the selection's last page is
 * passed. Follow copies each input's flags and counters to the chain's core, so the converter sees
 * the current input's resolution and progress. GetChainPosition and ChainFailedInput report which
 * input and page the last line came from or which input failed.
 */
#include "images/document/input_chain.h"

#include <cstring>
#include <new>

#include "images/document/document_input.h"
#include "platform/core/error_codes.h"

namespace tv {

namespace {

struct ChainState {
  std::vector<ChainedInput> inputs;
  PageSelection pages;
  int current = -1;        // input being read
  bool open = false;       // its openInput succeeded
  bool inputEnded = true;  // its last page has ended
  int pagesBefore = 0;     // pages of the inputs before it
  int page = 0;            // its page being read, from 1
  int line = 0;            // line reads on that page
  int failed = -1;
  int lineInput = -1;      // input and page of the last line delivered
  int linePage = 0;
};

// The chain's core reports what the input's core decided and counted.
void Follow(FaxConvertData& chain, const FaxConvertData& in) {
  chain.doubleWidth = in.doubleWidth;
  chain.halfHeight = in.halfHeight;
  chain.highRes = in.highRes;
  chain.bytesRead = in.bytesRead;
  chain.bytesTotal = in.bytesTotal;
  chain.inputPages = in.inputPages;
}

int Failed(FaxConvertData& chain, ChainState& st, int rc) {
  // Records the failing input and carries its detail text to the chain's core.
  st.failed = st.current;
  chain.errorDetail = st.inputs[static_cast<size_t>(st.current)].core->errorDetail;
  return rc;
}

void CloseCurrent(ChainState& st) {
  // Only an input whose open succeeded gets a close call.
  if (st.open) {
    FaxConvertData& in = *st.inputs[static_cast<size_t>(st.current)].core;
    if (in.closeInput) in.closeInput(in);
  }
  st.open = false;
}

// One line of the current input's current page.
int ReadInputLine(FaxConvertData& chain, ChainState& st, uint8_t* data, int& len, bool& endOfPage,
                  bool& morePages) {
  FaxConvertData& in = *st.inputs[static_cast<size_t>(st.current)].core;
  // The input's own page and line counters are set before each read, since its callbacks read
  // them.
  in.currentPage = st.page;
  in.currentLine = ++st.line;
  endOfPage = false;
  morePages = false;
  int rc = 0;
  // An input without readLine gives a single empty page and ends.
  if (!in.readLine) {
    endOfPage = true;
  } else {
    rc = in.readLine(in, data, len, endOfPage, morePages);
  }
  Follow(chain, in);
  if (rc != 0) return Failed(chain, st, rc);
  // page advances only when the input says more pages follow, so at the input's end page holds its
  // page count.
  if (endOfPage) {
    st.inputEnded = !morePages;
    st.line = 0;
    if (morePages) ++st.page;
  }
  return 0;
}

// Moves to the start of the next picked page: found, or none is left.
int SeekPickedPage(FaxConvertData& chain, ChainState& st, bool& found) {
  found = false;
  // A Last() of 0 leaves the pages unbounded; the checks below apply only to a positive last.
  const int last = st.pages.Last();
  for (;;) {
    if (st.inputEnded) {
      CloseCurrent(st);
      // With last 4 and a first input of 3 pages, pagesBefore becomes 3 and the second input
      // renders at most 1 page, whose page 1 is global page 4.
      if (st.current >= 0) st.pagesBefore += st.page;
      ++st.current;
      if (st.current >= static_cast<int>(st.inputs.size())) return 0;
      // Inputs starting past the last picked page are never opened.
      if (last > 0 && st.pagesBefore >= last) return 0;
      FaxConvertData& in = *st.inputs[static_cast<size_t>(st.current)].core;
      // Cores of other kinds return ecBadArgument here, which is not used.
      if (last > 0) SetDocumentLastPage(in, last - st.pagesBefore);  // documents only
      in.currentPage = 1;
      in.currentLine = 0;
      if (in.openInput) {
        const int rc = in.openInput(in, st.inputs[static_cast<size_t>(st.current)].name);
        Follow(chain, in);
        if (rc != 0) return Failed(chain, st, rc);
      }
      st.open = true;
      st.inputEnded = false;
      st.page = 1;
      st.line = 0;
    }
    const int global = st.pagesBefore + st.page;
    if (last > 0 && global > last) return 0;
    if (st.pages.Contains(global)) {
      found = true;
      return 0;
    }
    // Not picked: read through it.
    uint8_t* scratch = chain.rasterBuffer.get();
    bool endOfPage = false;
    while (!endOfPage) {
      int len = 0;
      bool more = false;
      const int rc = ReadInputLine(chain, st, scratch, len, endOfPage, more);
      if (rc != 0) return rc;
    }
  }
}

// The chain's own name is unused; each input opens with its own name. Opening seeks the first
// picked page, which may open and read through several inputs.
int ChainOpen(FaxConvertData& chain, const std::string&) {
  auto* st = InputState<ChainState>(chain);
  bool found = false;
  const int rc = SeekPickedPage(chain, *st, found);
  if (rc != 0) return rc;
  if (!found) {
    chain.errorDetail = "the documents have no page that --pages picks";
    return ecBadArgument;
  }
  return 0;
}

int ChainReadLine(FaxConvertData& chain, uint8_t* data, int& len, bool& endOfPage, bool& morePages) {
  auto* st = InputState<ChainState>(chain);
  bool more = false;
  int rc = ReadInputLine(chain, *st, data, len, endOfPage, more);
  // lineInput and linePage record where the delivered line came from, or which input and page the
  // failed read was on.
  if (rc != 0 || !endOfPage) {
    morePages = true;
    st->lineInput = st->current;
    st->linePage = st->page;
    return rc;
  }
  // The page ended: is another picked page to follow? (Pages passed over
  // on the way leave their lines in data; this call delivers none.)
  bool found = false;
  rc = SeekPickedPage(chain, *st, found);
  // The call that ends a page hands back a blank buffer; data must hold kRasterBufferSize bytes.
  std::memset(data, 0, kRasterBufferSize);
  morePages = found;
  return rc;
}

void ChainClose(FaxConvertData& chain) { CloseCurrent(*InputState<ChainState>(chain)); }

// Same test as DocumentStateOf: only a core whose readLine is ChainReadLine holds a ChainState.
ChainState* ChainStateOf(FaxConvertData& cvt) {
  using ReadFn = int (*)(FaxConvertData&, uint8_t*, int&, bool&, bool&);
  const ReadFn* fn = cvt.readLine.target<ReadFn>();
  if (cvt.inputData == nullptr || fn == nullptr || *fn != &ChainReadLine) return nullptr;
  return InputState<ChainState>(cvt);
}

}  // namespace

int CreateInputChain(std::unique_ptr<FaxConvertData>& out, std::vector<ChainedInput> inputs,
                     PageSelection pages) {
  // A null core is refused before anything is allocated; the inputs are then moved into the state
  // the core shares.
  for (const ChainedInput& in : inputs) {
    if (in.core == nullptr) return ecBadArgument;
  }
  std::shared_ptr<ChainState> st(new (std::nothrow) ChainState);
  if (st == nullptr) return -ecOutOfMemory;
  st->inputs = std::move(inputs);
  st->pages = std::move(pages);
  return CreateFaxConverter(out, st, FaxInputKind{ChainOpen, ChainReadLine, ChainClose}, "");
}

bool GetChainPosition(FaxConvertData& chain, ChainPosition& position) {
  const ChainState* st = ChainStateOf(chain);
  if (st == nullptr) return false;
  position.input = st->lineInput;
  position.page = st->linePage;
  // pages is that input's inputPages, and 0 before any line has been delivered.
  position.pages = st->lineInput >= 0 ? st->inputs[static_cast<size_t>(st->lineInput)].core->inputPages : 0;
  return true;
}

int ChainFailedInput(FaxConvertData& chain) {
  const ChainState* st = ChainStateOf(chain);
  // -1 when the core is not a chain or no input has failed.
  return st == nullptr ? -1 : st->failed;
}

}  // namespace tv
