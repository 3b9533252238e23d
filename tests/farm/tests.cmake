# The job-runner recipes of scripts/ (farm-parallel.sh, farm-slurm.sh) end to end
# with the real runners and the capture: parts as jobs, joined into the whole
# capture's file. Each test makes what it runs on (network namespaces with their
# own sshd, a one-node Slurm cluster, a browser profile) under a scratch
# directory of its own and removes it again. Labels: farm; root where the test
# starts daemons or namespaces (skipped, 77, without root); browser for headless
# Chromium; offscreen, since every part draws with EGL's surfaceless platform.
morvel_test_wanted(wanted farm offscreen)
if(TARGET nalvo-rumo-mrvel-capture AND wanted)
  # The programs the tests start, each as program=package (scripts/deps.sh test
  # installs them).
  foreach(needed /usr/bin/parallel=parallel /usr/bin/rsync=rsync /usr/bin/ssh=openssh-client
      /usr/sbin/sshd=openssh-server /usr/bin/ip=iproute2 /usr/bin/ss=iproute2 /usr/sbin/munged=munge
      /usr/sbin/slurmctld=slurmctld /usr/sbin/slurmd=slurmd /usr/bin/sbatch=slurm-client /usr/bin/chromium=chromium)
    string(REPLACE "=" ";" needed ${needed})
    list(GET needed 0 program)
    list(GET needed 1 package)
    if(NOT EXISTS ${program})
      message(FATAL_ERROR "${program} is missing: the farm tests start it. Install the package ${package} "
        "(scripts/deps.sh test), or leave the area farm out with MORVEL_TEST_AREAS.")
    endif()
  endforeach()

  function(morvel_add_farm_test name)
    add_test(NAME ${name} COMMAND ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${name}.sh ${CMAKE_SOURCE_DIR}
             $<TARGET_FILE:nalvo-rumo-mrvel-capture>)
    set_tests_properties(${name} PROPERTIES LABELS "${ARGN}" TIMEOUT 300 SKIP_RETURN_CODE 77)
  endfunction()
  morvel_add_farm_test(farm_parallel_test farm offscreen)
  morvel_add_farm_test(farm_ssh_test farm root offscreen)
  morvel_add_farm_test(farm_slurm_test farm root offscreen)
  morvel_add_farm_test(farm_browser_test farm browser offscreen)
endif()
