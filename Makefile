# Front for CMake. `make test` builds everything and runs every test.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all build test sanitize bench clean

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
# Built with clang++, so that both compilers see the code.
sanitize:
	$(MAKE) test BUILD=build-sanitize CMAKE_FLAGS="-DCMAKE_CXX_COMPILER=clang++ -DMORVEN_SANITIZE=ON -DMORVEN_BENCHMARKS=OFF $(CMAKE_FLAGS)"

bench: build
	@for b in $(BUILD)/bench/*; do [ -x "$$b" ] && "$$b" || exit 1; done

clean:
	rm -rf build build-sanitize
