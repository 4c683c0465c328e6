#pragma once
// QYNetworkHelper: whether the device has a network. No reachability test is
// made: the answer is always true, and a lost server shows as a lost
// connection instead. Any thread.

class QYNetworkHelper {
  public:
    static bool checkCurrentNetworkState();
};
