// Attestations, funds, proposals, minutes and blobs in a temporary store:
// the edge cases with every failure text.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "base/directorio.hpp"
#include "base/hex.hpp"
#include "fixture.hpp"
#include "vemla_core/error.hpp"

namespace {

using fixture::TempDir;
using ormel_store::Almacen;
using ormel_store::Id;
namespace fsys = std::filesystem;
using vemla_core::attest::Attestation;

// Fills all 32 bytes with one value, so the hex form is that pair repeated: lleno(0xab) gives
// "abab…", 64 digits. That makes file names easy to predict.
Id lleno(std::uint8_t b) {
  Id id;
  id.fill(b);
  return id;
}

// Subject, predicate and date are fixed, so two attestations by the same signer differ only in the
// object. That is enough to give them different stable hashes, and so different files.
Attestation aval(const vemla_core::Keypair& quien, std::string objeto) {
  vemla_core::claim::Claim c;
  c.subject = fixture::par(40).identity_id();
  c.predicate = "vecina-de";
  c.object = std::move(objeto);
  c.issued_at = 10;
  return Attestation::create(quien, std::move(c));
}

// Tells a file left alone from one replaced by a rename: a replacement is a new inode even when
// its bytes are the same.
ino_t inode(const fsys::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_ino;
}

// Compares the whole chain, outermost message first, so a missing cause or an extra one fails as
// much as a wrong text.
void expect_chain(const ormel_store::StoreError& e, std::vector<std::string> chain) {
  EXPECT_EQ(e.chain(), chain);
}

// Takes the system's text from StoreError itself, so expectations do not depend on how the C
// library words an errno.
std::string os(int errnum) { return ormel_store::StoreError::io(errnum).message(); }

// Member order matters: tmp must exist before a is opened on its path, and on destruction a goes
// first, while the directory is still there.
struct Store {
  TempDir tmp;
  Almacen a = fixture::abrir(tmp.path);
  fsys::path at(const std::string& rel) const { return tmp.path / rel; }
};

TEST(Avales, GraphFromTheFilesInNameOrder) {
  Store s;
  auto empty = s.a.cargar_grafo();
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->attestations().empty());

  const auto ana = fixture::par(1);
  const Attestation uno = aval(ana, "bici"), dos = aval(ana, "taladro");
  ASSERT_TRUE(s.a.guardar_aval(uno));
  ASSERT_TRUE(s.a.guardar_aval(dos));
  ASSERT_TRUE(s.a.guardar_aval(uno));  // the same file again
  // Ends in .pc but does not decode. The graph skips such a file instead of failing, unlike an
  // entry that cannot be read at all.
  fixture::write_file(s.at("avales/basura.pc"), "\xff\xff");
  auto g = s.a.cargar_grafo();
  ASSERT_TRUE(g);
  ASSERT_EQ(g->attestations().size(), 2u);
  // Files are named by the hex of the stable hash, so name order is hash order. Which of the two
  // sorts first is computed here, since the order of saving does not decide it.
  const bool uno_first = base::to_hex(uno.stable_hash()) < base::to_hex(dos.stable_hash());
  EXPECT_EQ(g->attestations()[0], uno_first ? uno : dos);
  EXPECT_TRUE(fsys::is_regular_file(s.at("avales/" + base::to_hex(uno.stable_hash()) + ".pc")));
  // Two attestations and the junk file: saving uno a second time added no entry.
  EXPECT_EQ(std::distance(fsys::directory_iterator(s.at("avales")), {}), 3);
}

// An attestation's own name: "<hex>.pc".
const std::string kPropio = std::string(64, 'a') + ".pc";

// Both entries carry a well-formed attestation name, so they are not passed over by name. A plain
// blocking open of a FIFO for reading would wait for a writer, and the test would hang instead of
// failing.
TEST(Avales, UnreadableEntriesFailTheGraphWithoutBlocking) {
  struct Case {
    const char* name;
    void (*plant)(const fsys::path& avales);
    int errnum;
  } cases[] = {
      {"a subdirectory", [](const fsys::path& d) { fsys::create_directory(d / kPropio); }, EISDIR},
      {"a FIFO", [](const fsys::path& d) { ::mkfifo((d / kPropio).c_str(), 0600); }, EINVAL},
  };
  for (const auto& c : cases) {
    Store s;
    c.plant(s.at("avales"));
    auto g = s.a.cargar_grafo();
    ASSERT_FALSE(g) << c.name;
    expect_chain(g.error(), {"leyendo " + s.at("avales").string() + "/" + kPropio, os(c.errnum)});
  }
  Store s;
  // A missing directory counts as an empty graph, not as a read failure.
  fsys::remove_all(s.at("avales"));
  auto g = s.a.cargar_grafo();
  ASSERT_TRUE(g);
  EXPECT_TRUE(g->attestations().empty());
}

TEST(Avales, OnlyAttestationsThatVerifyAreSaved) {
  Store s;
  const auto ana = fixture::par(1);
  const Attestation valida = aval(ana, "bici");
  ASSERT_TRUE(s.a.guardar_aval(valida));
  const fsys::path file = s.at("avales/" + base::to_hex(valida.stable_hash()) + ".pc");
  const std::string before = fixture::read_file(file);

  // Same stable hash, another attester: it would replace the valid file.
  Attestation copia = valida;
  copia.attester = fixture::par(2).identity_id();
  ASSERT_EQ(copia.stable_hash(), valida.stable_hash());
  // Here the attester does match the signer, so that check passes and the failure comes from the
  // signature, which was made over the "bici" claim and not over "otra".
  Attestation falsa = aval(ana, "otra");
  falsa.signature = valida.signature;
  struct Case {
    const char* name;
    Attestation a;
    vemla_core::VemlaError e;
  } cases[] = {
      {"another attester", copia, vemla_core::VemlaError::AttesterMismatch},
      {"a signature of another claim", falsa, vemla_core::VemlaError::InvalidSignature},
  };
  for (const auto& c : cases) {
    auto r = s.a.guardar_aval(c.a);
    ASSERT_FALSE(r) << c.name;
    expect_chain(r.error(), {"verificando aval", std::string(vemla_core::to_text(c.e))});
  }
  // Identical bytes after both rejections show that a refused attestation never reaches the file
  // that shares its stable hash.
  EXPECT_EQ(fixture::read_file(file), before);
  auto g = s.a.cargar_grafo();
  ASSERT_TRUE(g);
  EXPECT_EQ(g->attestations(), std::vector<Attestation>{valida});
}

TEST(Fondos, SaveLoadAndFailures) {
  Store s;
  const Id id = lleno(0xab);
  EXPECT_EQ(s.a.fondo_path(id), s.at("fondos/" + base::to_hex(id) + ".pc"));
  // Two layers: the outer result says whether the read worked, the inner optional whether the fund
  // exists. A missing file is a success with no value.
  auto none = s.a.cargar_fondo(id);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());

  auto fondo = ormel_mutual::Fondo::nuevo(250, 2);
  ASSERT_TRUE(s.a.guardar_fondo(id, fondo));
  // The file is exactly the encoded fund, with no header or trailer around it.
  const auto bytes = format::encode(fondo);
  EXPECT_EQ(fixture::read_file(s.a.fondo_path(id)), std::string(bytes.begin(), bytes.end()));
  auto back = s.a.cargar_fondo(id);
  ASSERT_TRUE(back);
  EXPECT_EQ(**back, fondo);

  fixture::write_file(s.a.fondo_path(id), std::string("\x01\x05", 2));
  auto bad = s.a.cargar_fondo(id);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "deserializando fondo");
  fsys::remove(s.a.fondo_path(id));
  // A directory in the file's place exists but cannot be read, so it must give an error and not
  // the "no such fund" answer of a missing file.
  fsys::create_directory(s.a.fondo_path(id));
  auto dir = s.a.cargar_fondo(id);
  ASSERT_FALSE(dir);
  expect_chain(dir.error(), {"leyendo fondo", os(EISDIR)});

  // A failed write is the plain I/O error.
  fsys::remove_all(s.at("fondos"));
  // Saving does not recreate the missing directory, hence ENOENT. The chain has one entry, without
  // the context line that loading adds.
  auto w = s.a.guardar_fondo(id, fondo);
  ASSERT_FALSE(w);
  expect_chain(w.error(), {os(ENOENT)});
  auto listed = s.a.listar_fondos();
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->empty());
}

// Kept as designed: a fund is saved as given, so of two writers that each
// paid from one loaded copy only the last one's payment is on file.
TEST(Fondos, TwoWritersOfOneFundKeepTheLastRecord) {
  Store s;
  const Id id = lleno(0xf0);
  ASSERT_TRUE(s.a.guardar_fondo(id, ormel_mutual::Fondo::nuevo(100, 0)));
  // Both copies are loaded before either is saved, so each starts from 100 and knows nothing of
  // the other's payment.
  auto uno = **s.a.cargar_fondo(id);
  auto otro = **s.a.cargar_fondo(id);
  ASSERT_TRUE(uno.escrow.spend(0, 10));
  ASSERT_TRUE(otro.escrow.spend(0, 20));
  ASSERT_TRUE(s.a.guardar_fondo(id, uno));
  ASSERT_TRUE(s.a.guardar_fondo(id, otro));
  // 100 - 20 = 80, the second writer's view. Had the payments been merged it would be 70.
  EXPECT_EQ((**s.a.cargar_fondo(id)).disponible(), 80);
}

// Order follows the raw file names, not the decoded ids, which is why 0xcc can come ahead of 0xaa.
// The files are empty, so listing cannot depend on their contents.
TEST(Fondos, ListingTakesHexPcNamesInByteOrder) {
  Store s;
  const std::string b = base::to_hex(lleno(0xbb)), c = base::to_hex(lleno(0xcc));
  const std::string upper_a(64, 'A');
  const char* skipped[] = {"no-hex.pc", "x.seed"};
  // Names that must be accepted: lower case, upper case, and hex with spaces around it, which are
  // dropped when the id is decoded.
  for (const auto& name : {b + ".pc", upper_a + ".pc", " " + c + " .pc"}) fixture::write_file(s.at("fondos/" + name), "");
  // Near misses: no extension, another extension, 63 digits instead of 64, a further suffix after
  // .pc, and a stray letter that is not hex.
  for (const auto& name : {b, b + ".seed", b.substr(1) + ".pc", b + ".pc.tmp", b + "x.pc"})
    fixture::write_file(s.at("fondos/" + name), "");
  for (const char* name : skipped) fixture::write_file(s.at("fondos") / name, "");
  auto ids = s.a.listar_fondos();
  ASSERT_TRUE(ids);
  // " c .pc" sorts first (a space), then "AAA…", then "bbb…".
  EXPECT_EQ(*ids, (std::vector<Id>{lleno(0xcc), lleno(0xaa), lleno(0xbb)}));
}

TEST(Propuestas, LoadSaveMergeAndFailures) {
  Store s;
  const auto ana = fixture::par(1), beto = fixture::par(2);
  ormel_mutual::Reposicion r{ormel_core::IdObjeto{lleno(3)}, 40, "rueda", 99};
  const Id id = r.id();
  EXPECT_EQ(s.a.propuesta_path(id), s.at("reposiciones/" + base::to_hex(id) + ".pc"));
  const std::string no_conozco = "no conozco la propuesta " + base::to_hex(id);
  auto absent = s.a.cargar_propuesta(id);
  ASSERT_FALSE(absent);
  expect_chain(absent.error(), {no_conozco});

  ormel_mutual::Propuesta con_ana{r, {}};
  // The approval signs the canonical bytes of the replacement r. The file name comes from r alone,
  // so proposals with different approvals share one file.
  con_ana.firmar({ana.public_key(), ana.sign(r.canonico())});
  ASSERT_TRUE(s.a.guardar_propuesta(con_ana));
  // Saved by another member who never saw ana's approval: both stay.
  ormel_mutual::Propuesta con_beto{r, {}};
  con_beto.firmar({beto.public_key(), beto.sign(r.canonico())});
  ASSERT_TRUE(s.a.guardar_propuesta(con_beto));
  auto back = s.a.cargar_propuesta(id);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->firmas.size(), 2u);
  // The approvals of the proposal being saved come first, and those already on file follow.
  EXPECT_EQ(back->firmas[0], con_beto.firmas[0]);
  EXPECT_EQ(std::distance(fsys::directory_iterator(s.at("reposiciones")), {}), 1);

  // A stored file that does not decode: loading says so, saving replaces it.
  fixture::write_file(s.a.propuesta_path(id), "\x01");
  auto bad = s.a.cargar_propuesta(id);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "deserializando propuesta");
  // With nothing readable to merge, the file ends up holding con_ana alone: beto's approval is
  // gone.
  ASSERT_TRUE(s.a.guardar_propuesta(con_ana));
  EXPECT_EQ(*s.a.cargar_propuesta(id), con_ana);

  // Any read failure is "unknown", with no cause.
  fsys::remove(s.a.propuesta_path(id));
  fsys::create_directory(s.a.propuesta_path(id));
  auto dir = s.a.cargar_propuesta(id);
  ASSERT_FALSE(dir);
  expect_chain(dir.error(), {no_conozco});
}

TEST(Actas, MinutesAndTheirSeed) {
  Store s;
  const Id id = lleno(0x5e);
  const std::string hex = base::to_hex(id);
  auto none = s.a.cargar_actas(id);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  ASSERT_TRUE(s.a.guardar_actas(id, {}));
  // Empty minutes are still written, which keeps them distinct from none at all. The explicit
  // length is needed because a plain C string would end at the first zero byte.
  EXPECT_EQ(fixture::read_file(s.at("actas/" + hex + ".pc")), std::string("\0\0", 2));
  ormel_actas::Actas actas{{{1, 2}, {}}, {hestra_core::tipos::Cabeza{}}};
  ASSERT_TRUE(s.a.guardar_actas(id, actas));
  EXPECT_EQ(**s.a.cargar_actas(id), actas);

  fixture::write_file(s.at("actas/" + hex + ".pc"), "\x05");
  auto bad = s.a.cargar_actas(id);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "deserializando actas");
  fsys::remove(s.at("actas/" + hex + ".pc"));
  fsys::create_directory(s.at("actas/" + hex + ".pc"));
  auto dir = s.a.cargar_actas(id);
  ASSERT_FALSE(dir);
  expect_chain(dir.error(), {"leyendo actas", os(EISDIR)});

  // The seed: made once, owner-only, stable after.
  const fsys::path seed = s.at("actas/" + hex + ".seed");
  auto first = s.a.semilla_actas(id);
  ASSERT_TRUE(first);
  struct stat st {};
  ASSERT_EQ(::stat(seed.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(fixture::read_file(seed), std::string(first->begin(), first->end()));
  const ino_t made = inode(seed);
  auto second = s.a.semilla_actas(id);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
  // Same bytes and same inode: the second call read the stored seed and did not write it again.
  EXPECT_EQ(inode(seed), made);
  // The seed is not in the minutes' listing of funds, nor a temporary left.
  EXPECT_EQ(std::distance(fsys::directory_iterator(s.at("actas")), {}), 2);

  // One byte short of 32, one over, and empty. An empty file is corrupt, not absent, so no new
  // seed is made in its place.
  for (std::size_t size : {31u, 33u, 0u}) {
    fixture::write_file(seed, std::string(size, 'x'));
    auto corrupt = s.a.semilla_actas(id);
    ASSERT_FALSE(corrupt) << size;
    expect_chain(corrupt.error(), {"semilla de actas corrupta"});
  }
}

TEST(Blobs, PutReadAndFailures) {
  Store s;
  const std::vector<std::uint8_t> foto{'j', 'p', 'g'};
  auto id = s.a.guardar_bytes(foto);
  ASSERT_TRUE(id);
  const fsys::path file = s.at("blobs/" + base::to_hex(*id));
  const ino_t made = inode(file);
  fixture::write_file(s.at("foto.jpg"), "jpg");
  // The key is the hash of the content, so the same three bytes give the same id from memory or
  // from a file.
  auto again = s.a.guardar_blob(s.at("foto.jpg"));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *id);
  EXPECT_EQ(inode(file), made);  // content already stored is not rewritten
  EXPECT_EQ(**s.a.leer_blob(*id), foto);
  auto never = s.a.leer_blob(lleno(1));
  ASSERT_TRUE(never);
  EXPECT_FALSE(never->has_value());

  // The source of a photo: absent, or a FIFO that must not block.
  const fsys::path fifo = s.at("tuberia");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Fuente {
    fsys::path path;
    int errnum;
  } fuentes[] = {{s.at("no-esta.jpg"), ENOENT}, {fifo, EINVAL}, {s.at("blobs"), EISDIR}};
  for (const auto& f : fuentes) {
    auto r = s.a.guardar_blob(f.path);
    ASSERT_FALSE(r) << f.path;
    expect_chain(r.error(), {"leyendo foto " + f.path.string(), os(f.errnum)});
  }

  // A damaged blob, and a FIFO under a key: read failures inside the message.
  fixture::write_file(file, "png");
  // Reading hashes the content again and compares it with the key. "png" is as long as "jpg", so a
  // check of the size alone would miss the change.
  auto corrupt = s.a.leer_blob(*id);
  ASSERT_FALSE(corrupt);
  expect_chain(corrupt.error(), {"leyendo foto del CAS: blob corrupto: pedí " + base::to_hex(*id) +
                                 " y el contenido hashea a " +
                                 base::to_hex(format::cable::hash(std::string_view("png")))});
  const Id otro = lleno(2);
  ASSERT_EQ(::mkfifo(s.at("blobs/" + base::to_hex(otro)).c_str(), 0600), 0);
  auto blocked = s.a.leer_blob(otro);
  ASSERT_FALSE(blocked);
  expect_chain(blocked.error(), {"leyendo foto del CAS: backend de CAS: " + os(EINVAL)});

  // No blob directory can be made: every blob operation names it.
  fsys::remove_all(s.at("blobs"));
  // A regular file now holds the directory's name, so it can be neither opened nor created as a
  // directory: ENOTDIR.
  fixture::write_file(s.at("blobs"), "");
  const std::string abriendo = "abriendo CAS de fotos: backend de CAS: " + os(ENOTDIR);
  auto b = s.a.blobs();
  ASSERT_FALSE(b);
  expect_chain(b.error(), {abriendo});
  auto put = s.a.guardar_bytes(foto);
  ASSERT_FALSE(put);
  expect_chain(put.error(), {abriendo});
  // foto.jpg is still readable, so the error comes from opening the store and not from the source.
  auto blob = s.a.guardar_blob(s.at("foto.jpg"));
  ASSERT_FALSE(blob);
  expect_chain(blob.error(), {abriendo});
}

// Where the blob's file goes a directory appears just before the rename.
fsys::path g_en_el_camino;
// The hook receives only the step's name, so the path reaches it through the global; an empty path
// turns it off. A file cannot be renamed over a directory, which gives EISDIR.
void plantar_directorio(std::string_view step) {
  if (step != "rename" || g_en_el_camino.empty()) return;
  fsys::create_directory(g_en_el_camino);
  fixture::write_file(g_en_el_camino / "x", "");
}

TEST(Blobs, AFailedWriteCarriesTheBlobTextAndLeavesNoTemporary) {
  Store s;
  const std::vector<std::uint8_t> foto{1, 2, 3};
  // The key is worked out beforehand because the hook must know the destination before anything is
  // stored.
  const std::string key = base::to_hex(format::cable::hash(foto));
  fixture::write_file(s.at("foto"), "\x01\x02\x03");
  g_en_el_camino = s.at("blobs/" + key);
  base::fs::set_fault_hook(plantar_directorio);
  auto bytes = s.a.guardar_bytes(foto);
  // Clears the path so that the second save also gets as far as its rename, where the hook plants
  // the directory again.
  fsys::remove_all(g_en_el_camino);
  auto blob = s.a.guardar_blob(s.at("foto"));
  // The hook is global state and a failing ASSERT leaves the test at once, so it is removed before
  // the first assertion; otherwise later tests would run with it.
  base::fs::set_fault_hook(nullptr);
  g_en_el_camino.clear();
  ASSERT_FALSE(bytes);
  expect_chain(bytes.error(), {"guardando contenido en el CAS: backend de CAS: " + os(EISDIR)});
  ASSERT_FALSE(blob);
  expect_chain(blob.error(), {"guardando foto en el CAS: backend de CAS: " + os(EISDIR)});
  // Only the planted directory: the temporary file went with the failure.
  std::vector<std::string> names;
  for (const auto& e : fsys::directory_iterator(s.at("blobs"))) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{key});
}

}  // namespace
