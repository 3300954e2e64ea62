# The two commands a newcomer needs:
#   make run    installs what is missing, builds and starts Varnelle
#   make test   installs what is missing, builds with the sanitizers and runs every test
JOBS ?= $(shell nproc)
BUILD ?= build
TEST_BUILD ?= build-san

.PHONY: run build test deps clean

deps:
	scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNELLE_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/varnelle $(ARGS)

test: deps
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVARNELLE_SANITIZE=ON -DVARNELLE_WERROR=ON
	cmake --build $(TEST_BUILD) -j $(JOBS)
	cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) $(TEST_BUILD)
