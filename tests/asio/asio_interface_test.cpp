// Every installed ASIO driver implements IASIO's published vtable. The
// project's own declaration must put each operation in its slot: a swapped
// pair would call the wrong operation of every real driver, and the test
// driver, built from the same header, could not tell.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "drivers/asio/asio_interface.h"

namespace {

// A pointer to a virtual member function holds 1 + the byte offset of its
// vtable slot (the Itanium C++ ABI that MinGW's g++ follows).
template <class Member>
int slotOf(Member member) {
  static_assert(sizeof(Member) == 2 * sizeof(uintptr_t), "pointer and adjustment");
  uintptr_t words[2];
  std::memcpy(words, &member, sizeof words);
  if ((words[0] & 1) == 0) return -1;  // not virtual
  return static_cast<int>((words[0] - 1) / sizeof(void*));
}

}  // namespace

TEST(ASIOInterfaceTest, OperationsSitInThePublishedSlots) {
  typedef HRESULT (STDMETHODCALLTYPE IUnknown::*QueryInterfaceMember)(REFIID, void**);
  EXPECT_EQ(slotOf(static_cast<QueryInterfaceMember>(&IASIO::QueryInterface)), 0);
  EXPECT_EQ(slotOf(&IASIO::AddRef), 1);
  EXPECT_EQ(slotOf(&IASIO::Release), 2);
  EXPECT_EQ(slotOf(&IASIO::init), 3);
  EXPECT_EQ(slotOf(&IASIO::getDriverName), 4);
  EXPECT_EQ(slotOf(&IASIO::getDriverVersion), 5);
  EXPECT_EQ(slotOf(&IASIO::getErrorMessage), 6);
  EXPECT_EQ(slotOf(&IASIO::start), 7);
  EXPECT_EQ(slotOf(&IASIO::stop), 8);
  EXPECT_EQ(slotOf(&IASIO::getChannels), 9);
  EXPECT_EQ(slotOf(&IASIO::getLatencies), 10);
  EXPECT_EQ(slotOf(&IASIO::getBufferSize), 11);
  EXPECT_EQ(slotOf(&IASIO::canSampleRate), 12);
  EXPECT_EQ(slotOf(&IASIO::getSampleRate), 13);
  EXPECT_EQ(slotOf(&IASIO::setSampleRate), 14);
  EXPECT_EQ(slotOf(&IASIO::getClockSources), 15);
  EXPECT_EQ(slotOf(&IASIO::setClockSource), 16);
  EXPECT_EQ(slotOf(&IASIO::getSamplePosition), 17);
  EXPECT_EQ(slotOf(&IASIO::getChannelInfo), 18);
  EXPECT_EQ(slotOf(&IASIO::createBuffers), 19);
  EXPECT_EQ(slotOf(&IASIO::disposeBuffers), 20);
  EXPECT_EQ(slotOf(&IASIO::controlPanel), 21);
  EXPECT_EQ(slotOf(&IASIO::future), 22);
  EXPECT_EQ(slotOf(&IASIO::outputReady), 23);
}
