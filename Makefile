# The two commands of the README. Everything else goes through CMake presets.
.PHONY: run test

# The whisper.cpp cache lives under the home folder; CI may run without HOME set.
HOME ?= $(shell getent passwd $$(id -u) | cut -d: -f6)
export HOME

run:
	@scripts/setup
	@cmake --preset dev >/dev/null
	@cmake --build --preset dev
	@build/dev/bin/tamblor

test:
	@scripts/setup
	@cmake --preset ci >/dev/null
	@cmake --build --preset ci
	@python3 scripts/lint-co-await src tests
	@scripts/check-format
	@tests/desktop/session ctest --preset ci
