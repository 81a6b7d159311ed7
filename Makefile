# The two commands of the README. Everything else goes through CMake presets.
.PHONY: run test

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
