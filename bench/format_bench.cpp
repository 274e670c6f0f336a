// The shared records: a manifest of 10,000 entries written and read back;
// the largest bridge message (89,600 bytes) split into datagrams and
// reassembled.

#include <benchmark/benchmark.h>

#include <string>

#include "format/puente.hpp"
#include "format/tipos.hpp"

namespace {

format::tipos::Manifiesto manifiesto_grande() {
  format::tipos::Manifiesto m;
  m.entradas.reserve(10000);
  for (std::uint32_t i = 0; i < 10000; ++i) {
    format::tipos::EntradaApp e;
    e.texto = "aplicacion-" + std::to_string(i);
    // The cast keeps the low byte, so the fill repeats every 256 entries: entry 300 is filled with
    // 44.
    e.resumen_a.fill(static_cast<std::uint8_t>(i));
    e.numero_a = i;
    e.numero_b = i * 7;
    // Counts down from the largest 32-bit value, so the field holds large numbers while numero_a
    // holds small ones: entry 9,999 has 4,294,957,296.
    e.numero_d = 0xFFFFFFFF - i;
    // Only odd entries get the second digest, so the records cover both the present and the absent
    // case, 5,000 of each.
    if (i % 2) e.resumen_b = e.resumen_a;
    e.numero_g = i % 300;
    m.entradas.push_back(std::move(e));
  }
  // The optional has to be given a value before it can be filled.
  m.resumen_a.emplace().fill(1);
  return m;
}

void BM_ManifiestoSerializar(benchmark::State& state) {
  const auto m = manifiesto_grande();
  // Declared outside the loop because the size is known only once a manifest has been written; m
  // is const, so the last round's size stands for all of them.
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto b = m.serializar();
    bytes = b->size();
    benchmark::DoNotOptimize(b);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ManifiestoSerializar)->Unit(benchmark::kMicrosecond);

void BM_ManifiestoDeserializar(benchmark::State& state) {
  // The written bytes are stored in a variable of their own, as the result they come from is a
  // temporary that ends with this statement.
  const auto bytes = *manifiesto_grande().serializar();
  for (auto _ : state) benchmark::DoNotOptimize(format::tipos::Manifiesto::deserializar(bytes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  state.counters["entradas"] = 10000;
}
BENCHMARK(BM_ManifiestoDeserializar)->Unit(benchmark::kMicrosecond);

void BM_TrocearPuente(benchmark::State& state) {
  const std::vector<std::uint8_t> datos(format::cable::kMensajeMaximo, 0x5A);
  for (auto _ : state) benchmark::DoNotOptimize(format::cable::trocear_puente(1, 7, datos));
  // The rate counts message bytes, not whatever the datagrams add around them.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * datos.size()));
}
BENCHMARK(BM_TrocearPuente)->Unit(benchmark::kMicrosecond);

void BM_ArmarPuente(benchmark::State& state) {
  const std::vector<std::uint8_t> datos(format::cable::kMensajeMaximo, 0x5A);
  // Split once, before the loop, so that only reassembly is timed.
  const auto datagramas = *format::cable::trocear_puente(1, 7, datos);
  std::vector<std::uint8_t> salida(format::cable::kMensajeMaximo);
  for (auto _ : state) {
    // A new assembler each round starts with no pieces of the previous message, while the output
    // buffer, sized for the largest message, is reused.
    format::cable::ArmadorPuente armador;
    format::cable::Absorcion ultima;
    // Datagrams are fed in the order the split returned them, and only the result of the last one
    // is kept.
    for (const auto& d : datagramas) ultima = armador.absorber(d, salida);
    benchmark::DoNotOptimize(ultima);
    benchmark::DoNotOptimize(salida.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * datos.size()));
  state.counters["datagramas"] = static_cast<double>(datagramas.size());
}
BENCHMARK(BM_ArmarPuente)->Unit(benchmark::kMicrosecond);

}  // namespace
