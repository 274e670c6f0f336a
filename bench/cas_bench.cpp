// The blob store with 1 MiB blobs on both back ends: a put of new content
// (digest, existence test, write), a put of content already stored (digest
// and existence test only), and a get (read and re-hash).

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>

#include "ormel_cas/cas.hpp"
#include "ormel_cas/fs_backend.hpp"
#include "ormel_cas/mem_backend.hpp"

namespace {

namespace fsys = std::filesystem;
using ormel_cas::Cas;

// Times put and get on a content-addressed store, running each benchmark template once on the
// memory back end and once on the filesystem one. Back supplies a ready store for either kind, and
// every benchmark writes the same deterministic 1 MiB blob before its loop. Throughput is reported
// as blob bytes per iteration.
ormel_cas::Bytes megabyte() {
  ormel_cas::Bytes b(1 << 20);
  // The product alone repeats every 256 bytes; the shifted term adds 1 every 2,048, so byte 0 is 0
  // but byte 2,048 is 1.
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 131 + (i >> 11));
  return b;
}

struct Dir {
  fsys::path path;
  Dir() {
    std::string templ = (fsys::temp_directory_path() / "ormel-cas-bench-XXXXXX").string();
    path = ::mkdtemp(templ.data());
  }
  ~Dir() { fsys::remove_all(path); }
};

template <class B>
struct Back;
template <>
struct Back<ormel_cas::MemBackend> {
  Cas<ormel_cas::MemBackend> cas{};
};
template <>
struct Back<ormel_cas::fs_backend::FsBackend> {
  // Declared before cas because members are built in order and destroyed in reverse: the directory
  // exists before the back end opens it and is removed only after the store is gone.
  Dir dir;
  Cas<ormel_cas::fs_backend::FsBackend> cas{*ormel_cas::fs_backend::FsBackend::abrir(dir.path)};
};

template <class B>
void BM_PutNew(benchmark::State& state) {
  Back<B> b;
  const auto blob = megabyte();
  // This first put yields the hex digest that the loop deletes by.
  const std::string key = ormel_cas::hex(*b.cas.put(blob));
  for (auto _ : state) {
    // Deleting the blob makes the next put write it again; the pause keeps the deletion out of the
    // measured time.
    state.PauseTiming();
    (void)b.cas.backend.borrar(key);
    state.ResumeTiming();
    benchmark::DoNotOptimize(b.cas.put(blob));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * blob.size()));
}

template <class B>
void BM_PutPresent(benchmark::State& state) {
  Back<B> b;
  const auto blob = megabyte();
  (void)b.cas.put(blob);
  for (auto _ : state) benchmark::DoNotOptimize(b.cas.put(blob));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * blob.size()));
}

template <class B>
void BM_Get(benchmark::State& state) {
  Back<B> b;
  const auto blob = megabyte();
  const auto id = *b.cas.put(blob);
  for (auto _ : state) benchmark::DoNotOptimize(b.cas.get(id));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * blob.size()));
}

BENCHMARK_TEMPLATE(BM_PutNew, ormel_cas::MemBackend);
BENCHMARK_TEMPLATE(BM_PutNew, ormel_cas::fs_backend::FsBackend);
BENCHMARK_TEMPLATE(BM_PutPresent, ormel_cas::MemBackend);
BENCHMARK_TEMPLATE(BM_PutPresent, ormel_cas::fs_backend::FsBackend);
BENCHMARK_TEMPLATE(BM_Get, ormel_cas::MemBackend);
BENCHMARK_TEMPLATE(BM_Get, ormel_cas::fs_backend::FsBackend);

}  // namespace
