// Whether this build runs under a sanitizer: GCC says so with __SANITIZE_ADDRESS__ and
// __SANITIZE_THREAD__, clang through __has_feature. A sanitizer keeps memory of its own and
// replaces the allocator, so memory figures and mappings are not the program's there.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define VARNOK_UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VARNOK_UNDER_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define VARNOK_UNDER_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VARNOK_UNDER_THREAD_SANITIZER 1
#endif
#endif

#if defined(VARNOK_UNDER_ADDRESS_SANITIZER)
constexpr bool UnderAddressSanitizer = true;
#else
constexpr bool UnderAddressSanitizer = false;
#endif

#if defined(VARNOK_UNDER_THREAD_SANITIZER)
constexpr bool UnderThreadSanitizer = true;
#else
constexpr bool UnderThreadSanitizer = false;
#endif
