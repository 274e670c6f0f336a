// The runtime's test application as a program of its own.

#include "app_ventana.hpp"
#include "sorvane_ui/run.hpp"

int main() {
  sorvane_ui::run<sorvane_ui::prueba::ventana::AppVentana>();
  return 0;
}
