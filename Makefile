# Two commands do all set-up: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
SORVEL_WERROR ?= OFF
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: deps configure build run test test-tsan test-asan bench clean

deps:
	@bash scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) -DSORVEL_WERROR=$(SORVEL_WERROR) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The program alone: no test binaries, no sanitizer copies of the modules.
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target sorvel
	$(BUILD)/Sorvel/sorvel

test: build
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure --timeout 600

# The concurrency code under ThreadSanitizer: its own build tree, libraries and tests only.
test-tsan: deps
	@cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSORVEL_TSAN=ON -DSORVEL_BUILD_APP=OFF >/dev/null
	@cmake --build build-tsan -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1 ./build-tsan/tests/test_SorvelBase --gtest_filter='Concurrency*:Transfer*'
	@if [ -x build-tsan/tests/test_SorvelLog ]; then TSAN_OPTIONS=halt_on_error=1 ./build-tsan/tests/test_SorvelLog; fi
	TSAN_OPTIONS=halt_on_error=1 ./build-tsan/tests/test_SorvelDiskUsage --gtest_filter='SorvelDiskUsageDiskScanner*:SorvelDiskUsageWorkQueue*:SorvelDiskUsageShardedKeySet*'
	TSAN_OPTIONS=halt_on_error=1 ./build-tsan/tests/test_SorvelSFTP --gtest_filter='SFTPLimiter*:SFTPPending*:SFTPOutboundQueue*:SFTPSession*:SFTPRequestHelpers*'
	TSAN_OPTIONS=halt_on_error=1 ./build-tsan/tests/test_ProviderStore

# The SSH and SFTP tests and the program under AddressSanitizer and UBSan, in a tree of their own; then
# the loops that run the groups whose processes end while connections close or reset as fresh
# processes, twelve at a time (ASAN_RUNS of each, 100 by default), and the program quitting with work
# under way or hanging, 20 times (scripts/asan-loops).
ASAN_RUNS ?= 100
test-asan: configure
	@cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSORVEL_ASAN=ON >/dev/null
	@cmake --build build-asan -j $(JOBS) --target test_SorvelSSH test_SorvelSFTP reset_at_exit_driver sorvel
	@cmake --build $(BUILD) -j $(JOBS) --target test_Sorvel
	bash scripts/asan-loops build-asan $(ASAN_RUNS) $(BUILD)

# The benchmarks one after the other, each one's time said after it (scripts/run-benchmarks; one still
# running after BENCH_LIMIT seconds is stopped).
bench: deps
	@cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORVEL_BUILD_BENCH=ON >/dev/null
	@cmake --build build-bench -j $(JOBS) --target benchmarks
	@bash scripts/run-benchmarks build-bench

clean:
	rm -rf $(BUILD) build-tsan build-asan build-bench
