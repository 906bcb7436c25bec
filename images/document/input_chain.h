// One fax from several inputs: the pages of each input in the given order,
// of which a PageSelection keeps some (numbered over the whole fax). The
// chain is an input kind of its own; each input keeps its own core, made
// and set up by its kind, and places its own pages.
//
// Inputs open one after the other, when the one before has ended, and no
// input opens once the last page picked has been read. Pages that are not
// picked are read and dropped; a document (document_input.h) is told not
// to render pages beyond the last one picked.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "images/convert/fax_converter.h"
#include "images/document/page_selection.h"

namespace tv {

struct ChainedInput {
  std::string name;
  std::unique_ptr<FaxConvertData> core;
};

// Creates the chain's core (no default extension; the name ConvertToApfFile
// gives it is not used). A chain that finds no picked page fails with
// ecBadArgument.
int CreateInputChain(std::unique_ptr<FaxConvertData>& out, std::vector<ChainedInput> inputs,
                     PageSelection pages);

// Where a chain stands: the input of the last line it delivered (from 0;
// -1 before the first), that line's page of the input (from 1) and the
// input's pages (0 while unknown). False for another core.
struct ChainPosition {
  int input = -1;
  int page = 0;
  int pages = 0;
};
bool GetChainPosition(FaxConvertData& chain, ChainPosition& position);

// The input whose failure ended a conversion; -1 when none failed.
int ChainFailedInput(FaxConvertData& chain);

}  // namespace tv
