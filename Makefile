# Front for CMake. `make test` builds everything, installs the real clients
# that some tests run against, runs every test and names any that did not run.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Tests run three to a core: most of a test's time is the door's own pauses
# (a second after the link starts, half a second at its end) and waits for
# the caller's side, not work of the processor.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 3 )))
CMAKE_FLAGS ?=

.PHONY: all build test sanitize fuzz bench demo demo-remote install clean

all: build

$(BUILD)/CMakeCache.txt:
	tools/install_deps.sh
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# The clients are installed before anything is built, and the build is
# configured again after: some tests find their headers when they are
# compiled, also in a build that `make demo` configured without them.
test:
	tools/install_test_clients.sh
	$(MAKE) $(BUILD)/CMakeCache.txt
	cmake -S . -B $(BUILD) > /dev/null
	$(MAKE) build
	@cd $(BUILD) && ctest --output-on-failure -j $(TEST_JOBS); status=$$?; \
	  cd $(CURDIR) && tools/skipped_tests.sh $(BUILD); exit $$status

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
# Built with clang++, so that both compilers see the code. The sanitizers'
# checks make the tests work of the processor, so they run one to a core.
sanitize:
	$(MAKE) test BUILD=build-sanitize TEST_JOBS=$(JOBS) CMAKE_FLAGS="-DCMAKE_CXX_COMPILER=clang++ -DMORVEN_SANITIZE=ON -DMORVEN_BENCHMARKS=OFF $(CMAKE_FLAGS)"

# Every fuzz target for a bounded time each (FUZZ_SECONDS), built with clang++
# under AddressSanitizer and UndefinedBehaviorSanitizer; a crash fails.
FUZZ_SECONDS ?= 30
fuzz:
	tools/install_deps.sh
	cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DMORVEN_FUZZ=ON -DMORVEN_SANITIZE=ON -DMORVEN_BENCHMARKS=OFF $(CMAKE_FLAGS)
	cmake --build build-fuzz -j $(JOBS)
	tools/run_fuzz.sh build-fuzz/fuzz $(FUZZ_SECONDS)

# Every benchmark under bench/ in a Release build of its own (so that the
# build type of $(BUILD) stays as it is); writes docs/BENCHMARKS.md.
BENCH_BUILD ?= build-release
bench:
	JOBS=$(JOBS) tools/bench_report.sh $(BENCH_BUILD)

# The door for a local caller on the demo BBS, in a scratch copy under
# $(BUILD)/demo so that the repository stays as it is.
DEMO := $(abspath $(BUILD))/demo
demo: $(BUILD)/CMakeCache.txt
	@cmake --build $(BUILD) -j $(JOBS) --target morven make_demo_bbs > /dev/null
	@rm -rf $(DEMO) && mkdir -p $(DEMO)/drive_c
	@door=$$($(BUILD)/make_demo_bbs demo $(DEMO)/drive_c) && cd $$door && \
	  DOS_DRIVE_C=$(DEMO)/drive_c $(abspath $(BUILD))/morven 'C:\DOORS\MORVEN' ; \
	  echo; echo "The demo BBS is in $(DEMO)/drive_c:"; \
	  echo "  log:           $$door/ZUNA_LOG.TXT"; \
	  echo "  ID lists:      $$door/ACTIVE10.DAT, $$door/ACTIVE25.DAT"; \
	  echo "  user records:  $(DEMO)/drive_c/RG/DATA/USERS.DAT (record 1 is the demo caller;"; \
	  echo "                 compare with: $(BUILD)/make_demo_bbs demo /tmp/fresh-demo)"

# The door for a remote caller on the demo BBS: it waits on a loopback port
# for one telnet caller, and this terminal is the sysop's screen.
DEMO_PORT ?= 2323
DEMO_CHARSET ?= cp437
demo-remote: $(BUILD)/CMakeCache.txt
	@cmake --build $(BUILD) -j $(JOBS) --target morven make_demo_bbs > /dev/null
	@rm -rf $(DEMO) && mkdir -p $(DEMO)/drive_c
	@door=$$($(BUILD)/make_demo_bbs demo $(DEMO)/drive_c remote) && cd $$door && \
	  echo "Waiting for a caller: telnet 127.0.0.1 $(DEMO_PORT)" && \
	  DOS_DRIVE_C=$(DEMO)/drive_c FOSSIL_COM1=listen:127.0.0.1:$(DEMO_PORT) \
	  FOSSIL_CHARSET_COM1=$(DEMO_CHARSET) \
	  $(abspath $(BUILD))/morven 'C:\DOORS\MORVEN' ; \
	  echo; echo "The demo BBS is in $(DEMO)/drive_c:"; \
	  echo "  log:           $$door/ZUNA_LOG.TXT"; \
	  echo "  ID lists:      $$door/ACTIVE10.DAT, $$door/ACTIVE25.DAT"; \
	  echo "  user records:  $(DEMO)/drive_c/RG/DATA/USERS.DAT (record 1 is the demo caller;"; \
	  echo "                 compare with: $(BUILD)/make_demo_bbs demo /tmp/fresh-demo remote)"

# Installs the door under PREFIX, staged under DESTDIR when given: the
# programs, morven(1), the README, the default screens, an example door
# directory and the demo BBS's maker. It builds in a folder of its own, a
# Release build without the tests and benchmarks, so it needs only cmake,
# make and g++ (tools/check_build_tools.sh); the programs are installed
# stripped.
PREFIX ?= /usr/local
INSTALL_BUILD ?= build-door
install:
	@tools/check_build_tools.sh
	cmake -S . -B $(INSTALL_BUILD) -DCMAKE_BUILD_TYPE=Release -DMORVEN_TESTS=OFF -DMORVEN_BENCHMARKS=OFF \
	  -DCMAKE_INSTALL_PREFIX=$(PREFIX) > /dev/null
	cmake --build $(INSTALL_BUILD) -j $(JOBS)
	DESTDIR=$(DESTDIR) cmake --install $(INSTALL_BUILD) --prefix $(PREFIX)

clean:
	rm -rf build build-sanitize build-fuzz build-release $(INSTALL_BUILD)
