// The custody application end to end: the commons list of 10,000 objects
// (the load task on a store written by the fixture library into a temporary
// ORMEL_HOME, the first frame, a frame scrolled by three rows) and the chain
// screen of a 1,000-movement chain (the open-chain task, a frame while a
// node is dragged and one while the background is dragged back and forth,
// both also on chains of 10 to 5,000 movements, and one while it is dragged
// diagonally as a hand drags it).
//
// A frame is what the runtime's full path does at 960 x 540: the app's view,
// the compositor stage (incremental mount recycling the previous frame's
// nodes, layout with real text measurement, hover hit test, painting through
// the repaint cache), the scene fingerprint and the CPU raster the renderer
// uploads. The work-only frames leave the upload and present out and report
// the share of each stage, in milliseconds per frame. The frames "on the
// window" are the same frames as a user sees them: acquired from a real
// window surface, rendered by the toolkit's renderer (raster, upload of the
// changed rectangles, their way into target A) and presented, beside the
// bare present of the same window size in the same run (needs DISPLAY).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "ormel_app_sorvane/app/actualizar.hpp"
#include "ormel_app_sorvane/app/pantallas.hpp"
#include "ormel_app_sorvane/app/tareas.hpp"
#include "ormel_fixture/fixture.hpp"
#include "scene/raster.hpp"
#include "sorvane_raster/huella.hpp"
#include "sorvane_raster/renderer.hpp"
#include "sorvane_theme/theme.hpp"
#include "sorvane_compositor/layout_builder.hpp"
#include "sorvane_ui/eventloop/composicion_vista.hpp"
#include "sorvane_widget_scroll/scroll.hpp"
#include "minimal_present.hpp"
#include "window_fixture.hpp"

namespace {

namespace app = ormel_app_sorvane::app;
namespace msg = ormel_app_sorvane::app::msg;
namespace fsys = std::filesystem;

constexpr std::uint64_t kAhora = 1'800'000'000;
constexpr std::uint32_t kAncho = 960;
constexpr std::uint32_t kAlto = 540;
constexpr std::size_t kObjetos = 10'000;
constexpr std::size_t kObjetosScroll = 2'000;
constexpr std::size_t kMovimientos = 1'000;

app::Reloj reloj() {
  return [] { return std::optional<std::uint64_t>{kAhora}; };
}

// The tasks read the store through ORMEL_HOME; every benchmark points it at
// its own store before it runs.
class Store {
 public:
  explicit Store(const std::string& json) {
    std::string templ = (fsys::temp_directory_path() / "ormel-app-bench-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) std::abort();
    root_ = templ;
    usar();
    auto almacen = ormel_store::Almacen::abrir();
    if (!almacen) std::abort();
    auto r = ormel_fixture::escribir(json, *almacen, kAhora);
    if (!r) {
      std::fprintf(stderr, "fixture: %s\n", r.error().c_str());
      std::abort();
    }
    resumen_ = std::move(*r);
  }
  ~Store() {
    std::error_code ec;
    fsys::remove_all(root_, ec);
  }
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  void usar() const { ::setenv("ORMEL_HOME", root_.c_str(), 1); }
  const ormel_fixture::Resumen& resumen() const { return resumen_; }

 private:
  fsys::path root_;
  ormel_fixture::Resumen resumen_;
};

const char* kCabecera = R"("identidades": ["ana", "beto"], "activa": "ana",
  "puntos": [{"nombre": "Plaza", "anfitrion": "beto", "miembros": ["ana", "beto"]}],)";

// Every row state in turn: available, in my hands, in my hands and overdue,
// held by another member, withdrawn.
std::string comun_json(std::size_t n) {
  static const char* const kEstados[] = {
      "",
      R"(, "movimientos": [{"accion": "tomo", "actor": "ana", "hace": 3600}])",
      R"(, "movimientos": [{"accion": "tomo", "actor": "ana", "hace": 7200, "vence_en": -60}])",
      R"(, "movimientos": [{"accion": "tomo", "actor": "beto", "hace": 600}])",
      R"(, "titulo": {"prestamo_permanente": "beto"}, "movimientos": [{"accion": "retiro", "actor": "beto"}])",
  };
  std::string j = std::string("{") + kCabecera + R"( "objetos": [)";
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) j += ',';
    // Names out of the listing's order, so the load's sort has work to do.
    j += R"({"nombre": "objeto )" + std::to_string((i * 7919) % n) +
         R"(", "creador": "beto", "origen": "Plaza", "hace": 86400)" + kEstados[i % 5] + "}";
  }
  return j + "]}";
}

// One object taken and returned in turn by both members.
std::string cadena_json(std::size_t movimientos) {
  std::string j = std::string("{") + kCabecera +
                  R"( "objetos": [{"nombre": "Taladro", "creador": "beto", "origen": "Plaza", "creado": 1, "movimientos": [)";
  for (std::size_t i = 0; i < movimientos; ++i) {
    if (i > 0) j += ',';
    const char* actor = (i / 2) % 2 == 0 ? "ana" : "beto";
    j += R"({"accion": ")" + std::string(i % 2 == 0 ? "tomo" : "devolvio") + R"(", "actor": ")" + actor +
         R"(", "momento": )" + std::to_string(100 + i) + "}";
  }
  return j + "]}]}";
}

const Store& comun() {
  static const Store s(comun_json(kObjetos));
  return s;
}

// The list the scrolling frames move through.
const Store& comun_de(std::size_t n) {
  if (n == kObjetos) return comun();
  static const Store s(comun_json(kObjetosScroll));
  return s;
}

// A chain of `movimientos` movements, written once per length.
const Store& cadena(std::size_t movimientos = kMovimientos) {
  static std::map<std::size_t, std::unique_ptr<Store>> stores;
  auto& s = stores[movimientos];
  if (!s) s = std::make_unique<Store>(cadena_json(movimientos));
  return *s;
}

// 1,000 objects of 20 movements each: the load whose time is signature
// checks.
std::string largas_json(std::size_t n, std::size_t movimientos) {
  std::string j = std::string("{") + kCabecera + R"( "objetos": [)";
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) j += ',';
    j += R"({"nombre": "objeto )" + std::to_string(i) + R"(", "creador": "beto", "origen": "Plaza", "creado": )" +
         std::to_string(i) + R"(, "movimientos": [)";
    for (std::size_t k = 0; k < movimientos; ++k) {
      if (k > 0) j += ',';
      j += R"({"accion": ")" + std::string(k % 2 == 0 ? "tomo" : "devolvio") + R"(", "actor": ")" +
           (k % 4 < 2 ? "ana" : "beto") + R"(", "momento": )" + std::to_string(100 + k) + "}";
    }
    j += "]}";
  }
  return j + "]}";
}

const Store& largas() {
  static const Store s(largas_json(1'000, 20));
  return s;
}

void sin_tareas(app::Tarea) {}

using Crono = std::chrono::steady_clock;

double ms(Crono::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Milliseconds spent in each stage, summed over the frames drawn.
struct Etapas {
  double vista = 0;
  double componer = 0;
  double raster = 0;  // on the window: the renderer's raster, upload and copy into target A
  double adquirir = 0;
  double presentar = 0;
  double subido = 0;  // bytes uploaded
  std::size_t movidos = 0;  // frames whose raster moved a region's pixels
  std::size_t filas_raster = 0;  // rows the CPU raster drew again, without a window
  std::size_t frames = 0;
  std::size_t draws = 0;

  void informar(benchmark::State& state) const {
    const double n = frames > 0 ? static_cast<double>(frames) : 1.0;
    state.counters["view_ms"] = vista / n;
    state.counters["compose_ms"] = componer / n;
    state.counters["raster_ms"] = raster / n;
    state.counters["draws"] = static_cast<double>(draws);
    state.counters["moved_pct"] = 100.0 * static_cast<double>(movidos) / n;
    state.counters["raster_rows"] = static_cast<double>(filas_raster) / n;
  }

  // What the frame costs the program (all but the acquire and the present)
  // and what it costs the user, with the present's share apart.
  void informar_ventana(benchmark::State& state) const {
    const double n = frames > 0 ? static_cast<double>(frames) : 1.0;
    state.counters["view_ms"] = vista / n;
    state.counters["compose_ms"] = componer / n;
    state.counters["render_ms"] = raster / n;
    state.counters["upload_KiB"] = subido / 1024.0 / n;
    state.counters["acquire_ms"] = adquirir / n;
    state.counters["present_ms"] = presentar / n;
    state.counters["work_ms"] = (vista + componer + raster) / n;
    state.counters["frame_ms"] = (adquirir + vista + componer + raster + presentar) / n;
    state.counters["draws"] = static_cast<double>(draws);
    state.counters["moved_pct"] = 100.0 * static_cast<double>(movidos) / n;
  }
};

// The screen's view with its layout builders expanded, as the runtime
// does: a first layout of the view measures them (the builders' boxes have
// fixed sizes, so every text is measured as empty here).
struct SinTexto {
  sorvane_layout::Size operator()(const sorvane_compositor::TextMeasure&, sorvane_layout::KnownDimensions,
                                  sorvane_layout::AvailableSize) const {
    return {0, 0};
  }
};

app::Vista vista_resuelta(const app::Modelo& modelo, float w, float h) {
  namespace lb = sorvane_compositor::layout_builder;
  app::Vista vista = app::ver_propia_con(modelo, sorvane_theme::Theme::default_theme());
  std::vector<std::pair<float, float>> sizes;
  SinTexto medir;
  lb::measured_builder_sizes(vista, w, h, medir, sizes);
  std::size_t cursor = 0;
  return lb::expand_rec(std::move(vista), sizes, cursor);
}

// The runtime's full path for one frame.
class Frames {
 public:
  // The view and the compositor stage: the frame's scene.
  const scene::Scene& componer(const app::Modelo& modelo, Etapas& etapas) {
    const auto t0 = Crono::now();
    app::Vista vista = vista_resuelta(modelo, static_cast<float>(kAncho), static_cast<float>(kAlto));
    const auto t1 = Crono::now();

    // The full path's compositor steps, in its order.
    escena_.reset();
    auto c = composicion_.empezar(std::move(vista), {kAncho, kAlto}, shell::Clock::now());
    composicion_.animar_tamanos(c);
    composicion_.sacar_memos(c);
    composicion_.montar(c);
    composicion_.maquetar(c);
    composicion_.empalmar_memos(c);
    composicion_.reconciliar(c);
    composicion_.objetivos(c, cursor_x_, cursor_y_, false);
    composicion_.pintar_nodos(c, escena_);
    composicion_.fantasmas(c, escena_);
    composicion_.pintar_ripples(c, escena_);
    const auto t2 = Crono::now();

    // Kept for the next frame's incremental mount, as the render cache is.
    composicion_.reciclar(composicion_.retener(std::move(c)));
    etapas.vista += ms(t1 - t0);
    etapas.componer += ms(t2 - t1);
    etapas.frames += 1;
    etapas.draws = escena_.encoding().draw_tags.size();
    return escena_;
  }

  // The frame without a window: its scene and the CPU raster.
  void frame(const app::Modelo& modelo, Etapas& etapas) {
    const scene::Scene& escena = componer(modelo, etapas);
    const auto t0 = Crono::now();
    auto pixeles = raster_.render(escena, sorvane_raster::huella::huella_escena(escena), kAncho, kAlto,
                                  scene::colors::kBlack);
    benchmark::DoNotOptimize(pixeles);
    etapas.raster += ms(Crono::now() - t0);
    etapas.movidos += raster_.last_shift().has_value();
    etapas.filas_raster += raster_.last_rows_rastered();
  }

  void cursor(float x, float y) {
    cursor_x_ = x;
    cursor_y_ = y;
  }

 private:
  sorvane_ui::eventloop::Composicion<app::Vista> composicion_;
  scene::Rasterizer raster_;
  scene::Scene escena_;
  float cursor_x_ = 0;
  float cursor_y_ = 0;
};

// The same frames as they reach the screen, in the runtime's order: acquire,
// the scene, the renderer (raster, upload, into target A), present.
class FramesEnVentana {
 public:
  bool abrir() {
    if (!ventana_.open(static_cast<int>(kAncho), static_cast<int>(kAlto))) return false;
    auto r = sorvane_raster::Renderer::create(*ventana_.hal);
    if (!r) return false;
    renderer_.emplace(std::move(r).value());
    return true;
  }

  // False when no frame could be acquired.
  bool frame(const app::Modelo& modelo, Etapas& etapas) {
    const auto t0 = Crono::now();
    auto f = ventana_.surface->acquire();
    const auto t1 = Crono::now();
    if (!f) return false;
    const scene::Scene& escena = frames_.componer(modelo, etapas);
    const auto t2 = Crono::now();
    if (!renderer_->render(*ventana_.hal, escena, *f, {0, 0, 0, 1})) return false;
    const auto t3 = Crono::now();
    ventana_.surface->present(std::move(f).value(), *ventana_.hal);
    const auto t4 = Crono::now();
    etapas.adquirir += ms(t1 - t0);
    etapas.raster += ms(t3 - t2);
    etapas.presentar += ms(t4 - t3);
    etapas.subido += static_cast<double>(renderer_->last_upload_bytes());
    etapas.movidos += renderer_->moved_pixels();
    return true;
  }

  void cursor(float x, float y) { frames_.cursor(x, y); }

 private:
  bench::WindowFixture ventana_;
  std::optional<sorvane_raster::Renderer> renderer_;
  Frames frames_;
};

app::Modelo modelo_comun(std::size_t objetos = kObjetos) {
  comun_de(objetos).usar();
  return app::cargar(reloj());
}

void BM_ListLoad(benchmark::State& state) {
  comun().usar();
  std::size_t filas = 0;
  for (auto _ : state) {
    app::Modelo m = app::cargar(reloj());
    filas = m.filas.size();
    benchmark::DoNotOptimize(m);
  }
  state.counters["rows"] = static_cast<double>(filas);
}
BENCHMARK(BM_ListLoad)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// 1,000 objects x 20 movements on range(0) worker threads (0: one per core;
// 1 is the floor a one-thread load cannot beat).
void BM_Load1000x20(benchmark::State& state) {
  largas().usar();
  for (auto _ : state) benchmark::DoNotOptimize(app::cargar(reloj(), static_cast<unsigned>(state.range(0))));
}
BENCHMARK(BM_Load1000x20)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The program's first frame: every cache cold (a fresh typesetter, repaint
// cache, layout tree and rasteriser).
void BM_ListFirstFrame(benchmark::State& state) {
  const app::Modelo m = modelo_comun();
  Etapas etapas;
  for (auto _ : state) {
    state.PauseTiming();
    auto frames = std::make_unique<Frames>();
    frames->cursor(480, 300);
    state.ResumeTiming();
    frames->frame(m, etapas);
    state.PauseTiming();
    frames.reset();
    state.ResumeTiming();
  }
  etapas.informar(state);
  state.counters["rows"] = static_cast<double>(m.filas.size());
}
BENCHMARK(BM_ListFirstFrame)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The list moved by `paso` pixels per frame, through `actualizar` as the
// wheel's message does, wrapping at the end.
app::Modelo desplazar_por(app::Modelo m, float paso) {
  const float fin = static_cast<float>(m.filas.size()) * app::kAltoFila - app::kAltoVentanaLista;
  const float delta = m.scroll + paso > fin ? -m.scroll : paso;
  return app::actualizar(std::move(m), msg::Scroll{delta}, sin_tareas);
}

// Three rows per frame.
app::Modelo desplazar(app::Modelo m) { return desplazar_por(std::move(m), 3 * app::kAltoFila); }

// One wheel unit per frame: what a click of the wheel scrolls in the program.
app::Modelo rodar(app::Modelo m) { return desplazar_por(std::move(m), sorvane_widget_scroll::ScrollPalette{}.line); }

// Frames of the commons list of `objetos` rows, each after `paso` scrolled it.
template <typename Paso>
void lista_desplazada(benchmark::State& state, std::size_t objetos, Paso paso) {
  app::Modelo m = modelo_comun(objetos);
  Frames frames;
  frames.cursor(480, 300);
  Etapas calentar, etapas;
  frames.frame(m, calentar);
  for (auto _ : state) {
    m = paso(std::move(m));
    frames.frame(m, etapas);
  }
  etapas.informar(state);
}

void BM_ListScrollFrame(benchmark::State& state) {
  lista_desplazada(state, static_cast<std::size_t>(state.range(0)), desplazar);
}
BENCHMARK(BM_ListScrollFrame)->ArgName("objects")->Arg(kObjetos)->Arg(kObjetosScroll)->Unit(benchmark::kMillisecond);

void BM_ListWheelFrame(benchmark::State& state) { lista_desplazada(state, kObjetosScroll, rodar); }
BENCHMARK(BM_ListWheelFrame)->Unit(benchmark::kMillisecond);

// The chain screen's model as the open-chain task gives it.
app::Modelo modelo_cadena(std::size_t movimientos = kMovimientos) {
  const Store& s = cadena(movimientos);
  s.usar();
  app::Modelo m = app::cargar(reloj());
  auto lista = app::tarea_abrir_cadena(s.resumen().objetos.front().id);
  return app::actualizar(std::move(m), std::move(lista), sin_tareas);
}

// As the program opens it: the list's load ran just before.
void BM_ChainOpen(benchmark::State& state) {
  const Store& s = cadena();
  s.usar();
  const auto id = s.resumen().objetos.front().id;
  app::cargar(reloj());
  std::size_t nodos = 0;
  for (auto _ : state) {
    app::Msg lista = app::tarea_abrir_cadena(id);
    const auto& g = std::get<msg::CadenaLista>(lista).grafo;
    nodos = g ? (*g)->grafo.lista.size() : 0;
    benchmark::DoNotOptimize(lista);
  }
  state.counters["nodes"] = static_cast<double>(nodos);
}
BENCHMARK(BM_ChainOpen)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The floor of the open: that chain's signatures checked once on one core.
void BM_ChainSignaturesOnce(benchmark::State& state) {
  const Store& s = cadena();
  s.usar();
  const auto c = ormel_store::Almacen::abrir()->cargar_cadena(s.resumen().objetos.front().id);
  if (!c) {
    state.SkipWithError("the chain did not load");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(c->comprobar_firmas());
}
BENCHMARK(BM_ChainSignaturesOnce)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// A node dragged by one pixel per frame: the navigator's drag message
// through `actualizar`, then the frame. The node is the first one the fit
// puts inside the graph area (the fit of a long chain shows its middle), so
// every frame changes pixels. With `seleccionado` it is also the selected
// node, as it is once a first drag was released, and the rest of the chain
// below it is its highlighted cone.
void arrastrar_nodo(benchmark::State& state, std::size_t movimientos, bool seleccionado) {
  app::Modelo m = modelo_cadena(movimientos);
  if (!m.grafo || m.grafo->posiciones.size() < 2) {
    state.SkipWithError("the chain did not open");
    return;
  }
  const auto& cam = m.grafo->camara;
  std::uint64_t nodo = m.grafo->posiciones[1].first;
  for (const auto& [id, pos] : m.grafo->posiciones) {
    const float y = cam.pan[1] + cam.zoom * pos[1];
    if (y > 40 && y < app::kAreaGrafoAlto - 40) {
      nodo = id;
      break;
    }
  }
  if (seleccionado) m = app::actualizar(std::move(m), msg::Seleccionar{nodo}, sin_tareas);
  Frames frames;
  frames.cursor(480, 300);
  Etapas calentar, etapas;
  frames.frame(m, calentar);
  float dx = 1.0f;
  for (auto _ : state) {
    m = app::actualizar(std::move(m), msg::MoverNodo{nodo, {dx, 0.5f * dx}}, sin_tareas);
    dx = -dx;
    frames.frame(m, etapas);
  }
  etapas.informar(state);
  state.counters["nodes"] = static_cast<double>(m.grafo->posiciones.size());
}

void BM_ChainDragFrame(benchmark::State& state) { arrastrar_nodo(state, kMovimientos, state.range(0) == 1); }
BENCHMARK(BM_ChainDragFrame)->ArgName("selected")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The node dragged on chains of 10 to 5,000 movements, selected: what is on
// screen is the same from about 100 movements up, and so should the
// frame's cost be.
void BM_ChainNodeDragFrame(benchmark::State& state) {
  arrastrar_nodo(state, static_cast<std::size_t>(state.range(0)), true);
}
BENCHMARK(BM_ChainNodeDragFrame)
    ->ArgName("movements")
    ->Arg(10)
    ->Arg(100)
    ->Arg(kMovimientos)
    ->Arg(5'000)
    ->Unit(benchmark::kMillisecond);

// The chain screen's background dragged: the camera pans by whole pixels,
// back and forth, so every node in the graph area moves every frame.
app::Modelo panear(app::Modelo m, float& dx) {
  m = app::actualizar(std::move(m), msg::Pan{{dx, 0.0f}}, sin_tareas);
  dx = -dx;
  return m;
}
constexpr float kPasoPan = 4.0f;

// The background dragged as a hand drags it: 4 px across and 2 px down a
// frame, the hand lifted and put back where it started every 60 frames
// (one move of 240 px by 120 px).
class Arrastre {
 public:
  app::Modelo operator()(app::Modelo m) {
    const bool vuelta = paso_ == kPasos;
    const float dx = vuelta ? -kPasoPan * kPasos : kPasoPan, dy = vuelta ? -kPasoPan / 2 * kPasos : kPasoPan / 2;
    paso_ = vuelta ? 0 : paso_ + 1;
    return app::actualizar(std::move(m), msg::Pan{{dx, dy}}, sin_tareas);
  }

 private:
  static constexpr int kPasos = 60;
  int paso_ = 0;
};

// The chain screen's frames, each after `paso` changed its model.
template <typename Paso>
void frames_de_cadena(benchmark::State& state, Paso paso, std::size_t movimientos = kMovimientos) {
  app::Modelo m = modelo_cadena(movimientos);
  if (!m.grafo) {
    state.SkipWithError("the chain did not open");
    return;
  }
  Frames frames;
  frames.cursor(480, 300);
  Etapas calentar, etapas;
  frames.frame(m, calentar);
  for (auto _ : state) {
    m = paso(std::move(m));
    frames.frame(m, etapas);
  }
  etapas.informar(state);
}

// The pan on chains of 10 to 5,000 movements: what is on screen is the same
// from about 100 movements up, and so should the frame's cost be.
void BM_ChainPanFrame(benchmark::State& state) {
  float dx = kPasoPan;
  frames_de_cadena(
      state, [&dx](app::Modelo m) { return panear(std::move(m), dx); }, static_cast<std::size_t>(state.range(0)));
}
BENCHMARK(BM_ChainPanFrame)->ArgName("movements")->Arg(10)->Arg(100)->Arg(kMovimientos)->Arg(5'000)->Unit(benchmark::kMillisecond);

void BM_ChainDiagonalDragFrame(benchmark::State& state) { frames_de_cadena(state, Arrastre{}); }
BENCHMARK(BM_ChainDiagonalDragFrame)->Unit(benchmark::kMillisecond);

// ---- on a window ----------------------------------------------------------------

// The floor of every frame below: the same window size acquired and
// presented with nothing drawn.
void BM_PresentOnly(benchmark::State& state) { bench::present_frames(state, false); }
BENCHMARK(BM_PresentOnly)->Args({kAncho, kAlto})->UseRealTime()->Unit(benchmark::kMillisecond)->Apply(bench::counted_under_callgrind);

// The same at the program's pace: a wheel step every 16 ms, idle between.
void BM_PresentOnlyPaced(benchmark::State& state) { bench::present_frames(state, false, bench::kPace); }
BENCHMARK(BM_PresentOnlyPaced)->Args({kAncho, kAlto})->UseRealTime()->Unit(benchmark::kMillisecond)->Apply(bench::counted_under_callgrind);

// The bare present's draw onto the surface apart from its hand-over.
void BM_PresentParts(benchmark::State& state) { bench::present_parts(state); }
BENCHMARK(BM_PresentParts)->Args({kAncho, kAlto})->UseRealTime()->Unit(benchmark::kMillisecond);

// The bare present's floors: the driver's (a minimal Vulkan program blitting
// an RGBA image into its BGRA swap chain, as the frame's format chain
// needs) and the window system's copy of the frame, through the socket and
// through shared memory.
void BM_MinimalBlitFifo(benchmark::State& state) {
  bench::minimal_present_frames(state, bench::MinimalDraw::Blit, false);
}
BENCHMARK(BM_MinimalBlitFifo)->Args({kAncho, kAlto})->UseRealTime()->Unit(benchmark::kMillisecond)->Apply(bench::counted_under_callgrind);

void BM_MinimalBlitFifoPaced(benchmark::State& state) {
  bench::minimal_present_frames(state, bench::MinimalDraw::Blit, false, bench::kPace);
}
BENCHMARK(BM_MinimalBlitFifoPaced)->Args({kAncho, kAlto})->UseRealTime()->Unit(benchmark::kMillisecond)->Apply(bench::counted_under_callgrind);

void BM_PutImageFloor(benchmark::State& state) { bench::put_image_frames(state); }
BENCHMARK(BM_PutImageFloor)->Args({kAncho, kAlto})->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ShmPutImageFloor(benchmark::State& state) { bench::put_image_frames(state, true); }
BENCHMARK(BM_ShmPutImageFloor)->Args({kAncho, kAlto})->UseRealTime()->Unit(benchmark::kMillisecond);

// Frames of `modelo` changed by `paso` each iteration, on a window.
template <typename Paso>
void frames_en_ventana(benchmark::State& state, app::Modelo m, Paso paso) {
  FramesEnVentana frames;
  if (!frames.abrir()) {
    state.SkipWithError("no X display or no GPU adapter");
    return;
  }
  frames.cursor(480, 300);
  Etapas calentar, etapas;
  frames.frame(m, calentar);
  std::size_t fallidos = 0;
  bench::count_instructions(true);
  for (auto _ : state) {
    m = paso(std::move(m));
    if (!frames.frame(m, etapas)) ++fallidos;
  }
  bench::count_instructions(false);
  etapas.informar_ventana(state);
  state.counters["failed"] = static_cast<double>(fallidos);
}

void BM_ListScrollFrameOnWindow(benchmark::State& state) {
  frames_en_ventana(state, modelo_comun(kObjetosScroll), desplazar);
}
BENCHMARK(BM_ListScrollFrameOnWindow)->UseRealTime()->Unit(benchmark::kMillisecond)->Apply(bench::counted_under_callgrind);

void BM_ListWheelFrameOnWindow(benchmark::State& state) { frames_en_ventana(state, modelo_comun(kObjetosScroll), rodar); }
BENCHMARK(BM_ListWheelFrameOnWindow)->UseRealTime()->Unit(benchmark::kMillisecond)->Apply(bench::counted_under_callgrind);

// The chain screen's frames on a window, each after `paso` changed its model.
template <typename Paso>
void cadena_en_ventana(benchmark::State& state, Paso paso) {
  app::Modelo m = modelo_cadena();
  if (!m.grafo) {
    state.SkipWithError("the chain did not open");
    return;
  }
  frames_en_ventana(state, std::move(m), std::move(paso));
}

void BM_ChainPanFrameOnWindow(benchmark::State& state) {
  float dx = kPasoPan;
  cadena_en_ventana(state, [&dx](app::Modelo x) { return panear(std::move(x), dx); });
}
BENCHMARK(BM_ChainPanFrameOnWindow)->UseRealTime()->Unit(benchmark::kMillisecond)->Apply(bench::counted_under_callgrind);

void BM_ChainDiagonalDragFrameOnWindow(benchmark::State& state) { cadena_en_ventana(state, Arrastre{}); }
BENCHMARK(BM_ChainDiagonalDragFrameOnWindow)->UseRealTime()->Unit(benchmark::kMillisecond)->Apply(bench::counted_under_callgrind);

}  // namespace
