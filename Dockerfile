# lintrove-cli in a container, on Debian 12 slim:
#   docker build -t lintrove-cli .
#   docker run --rm -v "$PWD:/work" -w /work -u "$(id -u):$(id -g)" lintrove-cli --sarif links.sarif site/
# The first stage builds the lintrove-cli package from this tree (the tool
# alone, without Qt); the image installs that package and runs it as a user of
# its own. Settings are read-only in the image: a run writes nothing but its
# report and the outputs asked for.
FROM debian:12 AS build
RUN apt-get update \
 && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
      build-essential cmake ninja-build pkg-config dpkg-dev file \
      libcurl4-openssl-dev libsodium-dev libx11-dev \
 && rm -rf /var/lib/apt/lists/*
COPY CMakeLists.txt CMakePresets.json /src/
COPY cmake /src/cmake
COPY src /src/src
COPY docs/man /src/docs/man
COPY packaging /src/packaging
WORKDIR /src
RUN cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DLINTROVE_GUI=OFF -DLINTROVE_TESTS=OFF -DLINTROVE_BENCH=OFF \
 && cmake --build build/package \
 && cpack --config build/package/CPackConfig.cmake -B build/package/deb

FROM debian:12-slim
COPY --from=build /src/build/package/deb/lintrove-cli_*.deb /tmp/
RUN apt-get update \
 && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
      ca-certificates /tmp/lintrove-cli_*.deb \
 && rm -rf /var/lib/apt/lists/* /tmp/lintrove-cli_*.deb \
 && useradd --create-home --uid 10001 --shell /usr/sbin/nologin lintrove
ENV LINTROVE_SETTINGS_READONLY=1
USER lintrove
WORKDIR /home/lintrove
ENTRYPOINT ["lintrove-cli"]
CMD ["--help"]
