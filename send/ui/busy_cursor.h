// The wait cursor for the length of a scope, over every window of the
// program (nothing when no application object exists).
#pragma once

namespace tv {

class TBusyCursor {
 public:
  TBusyCursor();
  ~TBusyCursor();
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;

 private:
  bool set_ = false;
};

}  // namespace tv
