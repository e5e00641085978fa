# The fuzz targets, one source file each (NAME.cpp, its seeds in corpus/NAME): the fuzz project
# builds them and tests/CMakeLists.txt runs them.
set(FUZZ_TARGETS
  property_list url manifest zip_signature
  root_signature dpkg_control file_signature
  http_redirect dbus_application status_item
  drop_uri_list direct_save local_file_path download_names)
