// Ids shared by the test class libraries (built against the platform's own
// headers) and the tests that load them (built against the framework's).
// Plain numbers, so that both sides can spell them in their own GUID type.
#pragma once

// The test class served by ZvTestLib.dll and ZvStickyLib.dll:
// {5A0E7C31-2B64-4D1F-9E8A-6C3B1D0F7A21}
#define ZV_TEST_CLASS_ID \
  {0x5A0E7C31, 0x2B64, 0x4D1F, {0x9E, 0x8A, 0x6C, 0x3B, 0x1D, 0x0F, 0x7A, 0x21}}
// Its one interface beyond IUnknown, ITestObject: Add(a, b, out sum) and
// Count(out live objects of the library), both stdcall on 32-bit Windows.
// {5A0E7C32-2B64-4D1F-9E8A-6C3B1D0F7A21}
#define ZV_TEST_OBJECT_IID \
  {0x5A0E7C32, 0x2B64, 0x4D1F, {0x9E, 0x8A, 0x6C, 0x3B, 0x1D, 0x0F, 0x7A, 0x21}}
